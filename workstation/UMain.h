/*
 * Declares the main window class and a global pointer to one of it.
 */
#pragma once
// The main window.
#include <QMainWindow>

class TFMainQZL : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFMainQZL(QWidget *parent = nullptr);
};

extern TFMainQZL *FMainQZL;
