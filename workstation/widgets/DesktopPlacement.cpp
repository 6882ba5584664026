#include "workstation/widgets/DesktopPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace ws {
namespace {

const char *const kScrollName = "ScreenFitScrollArea";
const char *const kWantsTop = "qzlWantsTop"; // the floating window's own layer

class Placement : public QObject
{
public:
    static Placement &instance()
    {
        static QPointer<Placement> one;
        if (!one) {
            one = new Placement(qApp);
            qApp->installEventFilter(one);
        }
        return *one;
    }

    bool ScreenFit = false;

    void addFloating(QWidget *w)
    {
        m_floating.removeAll(nullptr);
        if (!m_floating.contains(w)) {
            m_floating << w;
            w->setProperty(kWantsTop, bool(w->windowFlags() & Qt::WindowStaysOnTopHint));
        }
        if (modalOpen())
            lower(w, true);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !object->isWidgetType() || event->spontaneous())
            return false;
        auto *w = static_cast<QWidget *>(object);
        if (!w->isWindow())
            return false;
        const bool floating = m_floating.contains(w);
        if (type == QEvent::Show) {
            if (floating) {
                if (modalOpen())
                    lower(w, true);
            } else if (w->isModal()) {
                for (QWidget *f : std::as_const(m_floating))
                    if (f)
                        lower(f, true);
            }
            if (ScreenFit)
                fitToScreen(w);
        } else if (!floating && w->isModal()) {
            // The dialog is still in the modal stack while its hide event runs: look once it is out.
            QTimer::singleShot(0, this, [this] {
                if (modalOpen())
                    return;
                for (QWidget *f : std::as_const(m_floating))
                    if (f)
                        lower(f, false);
            });
        }
        return false;
    }

private:
    using QObject::QObject;

    bool modalOpen() const
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [this](QWidget *w) {
            return w->isVisible() && w->isModal() && !m_floating.contains(w);
        });
    }

    void lower(QWidget *w, bool down)
    {
        if (!w->property(kWantsTop).toBool())
            return;
        Qt::WindowFlags flags = w->windowFlags();
        flags.setFlag(Qt::WindowStaysOnTopHint, !down);
        if (flags == w->windowFlags())
            return;
        // Changing the layer through the widget would hide the window and map it anew; the native
        // window takes the new layer in place.
        w->overrideWindowFlags(flags);
        if (QWindow *handle = w->windowHandle())
            handle->setFlags(flags);
        if (!down && w->isVisible())
            w->raise();
    }

    QList<QPointer<QWidget>> m_floating;
};

bool fitsType(const QWidget *w)
{
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// Moves the window's layout, with every control in it, into a scroll area that becomes its only content.
void scrollContents(QWidget *w)
{
    QLayout *layout = w->layout();
    if (!layout || w->findChild<QScrollArea *>(QLatin1String(kScrollName), Qt::FindDirectChildrenOnly))
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ScreenFitContent"));
    content->setLayout(layout); // takes the layout off the window, and its controls with it
    auto *scroll = new QScrollArea(w);
    scroll->setObjectName(QLatin1String(kScrollName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

void installScreenFit()
{
    Placement::instance().ScreenFit = true;
}

QMargins expectedFrameMargins(const QWidget *window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    auto known = [](const QWidget *w) {
        const QWindow *handle = w->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    };
    QMargins m = known(window);
    if (!m.isNull())
        return m;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || (other->windowFlags() & Qt::FramelessWindowHint))
            continue;
        const QMargins o = known(other);
        m = QMargins(std::max(m.left(), o.left()), std::max(m.top(), o.top()), std::max(m.right(), o.right()),
                     std::max(m.bottom(), o.bottom()));
    }
    if (m.isNull()) {
        // Nothing shown yet: a title bar as the style draws one.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        m = QMargins(0, title, 0, 0);
    }
    return m;
}

void fitToScreen(QWidget *w)
{
    if (!w->isWindow() || !fitsType(w) || qobject_cast<QMessageBox *>(w))
        return; // a message box sizes itself to the screen when it shows
    QScreen *screen = w->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = expectedFrameMargins(w);
    const QSize room = area.size().shrunkBy(frame);
    if (room.isEmpty())
        return;

    QSize least = w->minimumSize();
    if (w->layout())
        least = least.expandedTo(w->layout()->totalMinimumSize());
    if ((least.width() > room.width() || least.height() > room.height()) && !qobject_cast<QMainWindow *>(w)) {
        scrollContents(w);
        if (w->layout())
            w->layout()->activate();
    }
    const QSize size = w->size().boundedTo(room);
    if (size != w->size())
        w->resize(size);
    // A dialog without a position of its own is centred on its owner and kept on the screen when it
    // shows; a window placed on purpose is moved back into the area.
    if (!w->testAttribute(Qt::WA_Moved))
        return;
    QRect outer = QRect(w->geometry().topLeft(), size).marginsAdded(frame);
    if (area.contains(outer))
        return;
    outer.moveLeft(std::clamp(outer.left(), area.left(), area.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.bottom() + 1 - outer.height()));
    w->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size));
}

void keepBelowModalDialogs(QWidget *floating)
{
    Placement::instance().addFloating(floating);
}

bool staysOnTop(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return bool((handle ? handle->flags() : window->windowFlags()) & Qt::WindowStaysOnTopHint);
}

namespace {

// Breaks the rows of one edge's tool bars before each bar that would not fit beside those before it.
class ToolBarWrap : public QObject
{
public:
    ToolBarWrap(QMainWindow *window, Qt::ToolBarArea area) : QObject(window), m_window(window), m_area(area)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { arrange(); });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (object == m_window) {
            if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LanguageChange)
                m_timer.start();
            if (type == QEvent::ChildAdded)
                watchBars();
        } else if (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Hide) {
            m_timer.start();
        }
        return false;
    }

private:
    QMainWindow *m_window;
    Qt::ToolBarArea m_area;
    QTimer m_timer;
    QList<QPointer<QToolBar>> m_watched;

    void watchBars()
    {
        for (QToolBar *bar : m_window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
            if (!m_watched.contains(bar)) {
                m_watched << bar;
                bar->installEventFilter(this);
            }
    }

    void arrange()
    {
        watchBars();
        QList<QToolBar *> bars;
        for (QToolBar *bar : m_window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
            if (!bar->isHidden() && !bar->isFloating() && m_window->toolBarArea(bar) == m_area)
                bars << bar;
        // In the order the user sees them: row by row, left to right.
        const bool top = m_area == Qt::TopToolBarArea;
        std::stable_sort(bars.begin(), bars.end(), [top](const QToolBar *a, const QToolBar *b) {
            if (a->y() != b->y())
                return top ? a->y() < b->y() : a->y() > b->y();
            return a->x() < b->x();
        });
        const int room = m_window->width();
        int used = 0;
        for (int i = 0; i < bars.size(); ++i) {
            QToolBar *bar = bars[i];
            const int width = bar->sizeHint().width();
            const bool breakHere = i > 0 && used + width > room - 4;  // the bars' handles' slack
            used = breakHere ? width : used + width;
            if (i == 0)
                continue;
            if (breakHere && !m_window->toolBarBreak(bar))
                m_window->insertToolBarBreak(bar);
            else if (!breakHere && m_window->toolBarBreak(bar))
                m_window->removeToolBarBreak(bar);
        }
    }
};

} // namespace

void wrapToolBars(QMainWindow *window, Qt::ToolBarArea area)
{
    new ToolBarWrap(window, area);
}

int titleFitWidth(const QWidget *window)
{
    QFont font = window->font();
    font.setBold(true);  // as most desktops draw titles
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // The window's icon and its three buttons are about a title bar's height each.
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + 5 * std::max(title, 20);
}

} // namespace ws
