#include "ui/metricsfiledialog.h"

#include "history/watchmetrics.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MetricsFileDialog::MetricsFileDialog(const QString &path, QWidget *parent)
    : QDialog(parent), m_path(new QLineEdit(path, this)), m_problem(new QLabel(this))
{
    setObjectName(QStringLiteral("metricsFileDialog"));
    setWindowTitle(tr("Metrics File"));
    m_path->setObjectName(QStringLiteral("metricsFilePath"));
    m_path->setClearButtonEnabled(true);
    m_path->setMinimumWidth(m_path->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 36);
    auto *intro = new QLabel(tr("The watch rewrites this file after every round in the Prometheus text format "
                                "(empty: no file):"),
                             this);
    intro->setWordWrap(true);
    intro->setBuddy(m_path);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    auto *browse = new QPushButton(tr("&Browse\u2026"), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        auto *files = new QFileDialog(this, tr("Metrics File"), QFileInfo(m_path->text()).absolutePath(),
                                      tr("Metrics (*.prom);;All files (*)"));
        files->setAttribute(Qt::WA_DeleteOnClose);
        files->setAcceptMode(QFileDialog::AcceptSave);
        files->setDefaultSuffix(QStringLiteral("prom"));
        connect(files, &QFileDialog::fileSelected, m_path, &QLineEdit::setText);
        files->open();
    });
    auto *row = new QHBoxLayout;
    row->addWidget(m_path, 1);
    row->addWidget(browse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &MetricsFileDialog::take);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(row);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
}

void MetricsFileDialog::take()
{
    const QString path = m_path->text().trimmed();
    std::optional<QString> problem = metricsPathProblem(path);
    if (!problem && !path.isEmpty() && !QFileInfo(path).absoluteDir().exists())
        problem = tr("its folder does not exist");
    if (problem) {
        m_problem->setText(tr("This file cannot take the metrics: %1.").arg(*problem));
        m_problem->show();
        adjustSize();
        return;
    }
    emit chosen(path);
    accept();
}
