/*
 * Sets the main window's object name, title and a 1024 by 720 starting size.
 */
#include "workstation/UMain.h"

TFMainQZL *FMainQZL = nullptr;

TFMainQZL::TFMainQZL(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FMainQZL"));
    setWindowTitle(QStringLiteral("Quarzel 2"));
    resize(1024, 720);
}
