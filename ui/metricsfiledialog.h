#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// Run > Metrics File...: the file the window's watch rewrites with its metrics after every
// round, typed or chosen with Browse...; empty for none. A path that is not absolute, or whose
// folder does not exist, is refused in the dialog, with why. Main thread.
class MetricsFileDialog final : public QDialog {
    Q_OBJECT

public:
    MetricsFileDialog(const QString &path, QWidget *parent = nullptr);

signals:
    void chosen(const QString &path);

private:
    void take();

    QLineEdit *m_path;
    QLabel *m_problem;
};
