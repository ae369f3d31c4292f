#pragma once
// The thumbnail size and caption dialog "设置" (menu 小图像素值). It is the one dialog shown without
// holding the main window, and there is only ever one of it: showModeless() creates it when it is
// not open and otherwise brings it forward with its boxes as they are.
//
// Loading fills the boxes from the settings W1, W2 (width and height in pixels, "200" when empty)
// and W3 (the caption, unscrambled). 确定 checks and stores in this order, each box counting by its
// leading number: width within 50..1500, else "数值要设置为 >=50且<=1500" and stop; a width whose
// number differs from the stored W1's is stored and sets ThumbW (pixels x TwipsPerPixel, half to
// even); then the height likewise (a refused height keeps the width already stored); then the
// caption, always, as W3 scrambled and as ThumbCaption; then the dialog closes. A box holding more
// than a number ("300px") stores its number alone, so the setting reads back as a number at the
// next start. 取消, or closing the window any other way, stores nothing.
//
// Object names equal the control names (Text1, Text2, Label2, Text3, OKButton, CancelButton).
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class Dialog : public QDialog
{
    Q_OBJECT
public:
    // Deleted when closed. Prefer showModeless(), which keeps the one instance.
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

    // Shows the one instance modeless (creating and loading it when it is not open) and raises it.
    static Dialog *showModeless(QWidget *parent);
    // The open instance, nullptr when none.
    static Dialog *instance();

    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

public slots:
    void OKButton_Click();
    void CancelButton_Click();

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    // Unloading: the next showModeless() makes and loads a new dialog.
    void unload();
};
