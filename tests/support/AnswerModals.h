#pragma once
// Answers the modal windows that open while an action runs, as a user would: a file dialog gets a file
// name typed and Enter, a question (replace the file?) gets Yes.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace qzl::test {

inline void answeringModals(const QString &file, const std::function<void()> &action)
{
    // Shared with the looks still scheduled when the action ends: they find `running` false.
    auto running = std::make_shared<bool>(true);
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [running, weak = std::weak_ptr<std::function<void()>>(answer), file] {
        if (!*running)
            return;
        // The next look is scheduled first: answering may run a nested modal loop.
        if (auto self = weak.lock())
            QTimer::singleShot(10, [self] { (*self)(); });
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit)
                return;
            if (edit->text() != file) {
                edit->clear();
                QTest::keyClicks(edit, file);
            }
            // The name's completion list takes the first Enter; it is closed as Escape would.
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
        }
    };
    QTimer::singleShot(10, [answer] { (*answer)(); });
    action();
    *running = false;
}

}  // namespace qzl::test
