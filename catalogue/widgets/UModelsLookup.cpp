/*
 * Shows the models query in a picker with two tabs over one shared table model: a list grid and a
 * card view that draws each model's picture with its MODEL below. Both views follow the dataset's
 * current row. Picking a card moves the dataset, and every dataset move runs followQuery, which
 * brings the grid and the card view back to that row. Showing the dialog hands the InitialModelID
 * and InitialModel presets to ModelsLookupCore before its Show, so they must be set before the
 * dialog appears.
 */
#include "catalogue/widgets/UModelsLookup.h"

#include "catalogue/DataSetTableModel.h"
#include "catalogue/ModelsLookupCore.h"
#include "catalogue/widgets/DataGrid.h"

#include "base/Guard.h"
#include "base/LcUnit.h"
#include "platform/imaging/PictureIO.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace qzl::catalogue {

namespace {

// Card geometry: each card is kCardWidth wide, and kPictureHeight is the band above the text,
// including the picture's 4-pixel margins.
constexpr int kCardWidth = 160;
constexpr int kPictureHeight = 140;

// A card: the model's picture over the card's width, the MODEL centred below it.
//
// Pictures are decoded at the size they are shown (the JPEG decoder's own scaling does most of it) on
// worker threads, and kept in a cache of bounded size keyed by file name, modification time and size;
// a card whose picture is still being read paints without it and is painted again once it is there.
// An unreadable file gives no picture.
class CardDelegate : public QStyledItemDelegate
{
public:
    CardDelegate(ModelsLookupCore &core, QAbstractItemView *view)
        : QStyledItemDelegate(view), m_core(core), m_view(view)
    {
        // Cache costs are counted in KiB, so the cache holds about 48 MiB of decoded pictures.
        m_cache.setMaxCost(kCacheKiB);
        // Between one and four decoding threads, never more than the machine's ideal count.
        m_pool.setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount())));
    }

    ~CardDelegate() override
    {
        // Drops decodes that have not started and waits for running ones, so no worker is still
        // using the pool when it is destroyed.
        m_pool.clear();
        m_pool.waitForDone();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The picture band plus one text line and 12 pixels of padding; with a 16-pixel font a
        // card is 160 by 168.
        return QSize(kCardWidth, kPictureHeight + option.fontMetrics.height() + 12);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect card = option.rect.adjusted(2, 2, -2, -2);
        if (option.state & QStyle::State_Selected)
            painter->fillRect(card, option.palette.highlight());
        painter->setPen(option.palette.mid().color());
        painter->drawRect(card);
        // With a 160-wide card, the 2-pixel inset leaves 156, so the picture area is 148 by 132;
        // this size is also part of the cache key.
        const QRect pictureRect(card.left() + 4, card.top() + 4, card.width() - 8, kPictureHeight - 8);
        const QImage picture = this->picture(m_core.ImagePathAt(index.row()), pictureRect.size());
        if (!picture.isNull()) {
            // A decoded picture that already fits the area is drawn as is; only a different size
            // is rescaled here.
            const QImage scaled =
                picture.size() == picture.size().scaled(pictureRect.size(), Qt::KeepAspectRatio)
                    ? picture
                    : picture.scaled(pictureRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QPoint at(pictureRect.left() + (pictureRect.width() - scaled.width()) / 2,
                            pictureRect.top() + (pictureRect.height() - scaled.height()) / 2);
            painter->drawImage(at, scaled);
        }
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                              : option.palette.text().color());
        // The text takes the strip between the picture area and the card's bottom edge.
        const QRect textRect(card.left(), pictureRect.bottom() + 4, card.width(),
                             card.bottom() - pictureRect.bottom() - 4);
        painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, index.data().toString());
        painter->restore();
    }

private:
    static constexpr int kCacheKiB = 48 * 1024;

    // Static and touching no member, so it can run on pool threads.
    static QImage decode(const QString &path, QSize shown)
    {
        // As the image window and every other program show it: upright, in sRGB, no larger than shown.
        QImage image = qzl::imaging::readShownPicture(path, shown);
        // readShownPicture may return more than the shown size. expandedTo keeps both sides at
        // least 1: a 10000 by 1 picture shown in 148 by 132 would otherwise scale to 148 by 0.
        if (!image.isNull() && !shown.isEmpty() &&
            (image.width() > shown.width() || image.height() > shown.height()))
            image = image.scaled(image.size().scaled(shown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }

    // Returns the cached picture, or an empty image after queueing a decode, so paint never waits
    // on a file.
    QImage picture(const QString &path, QSize shown) const
    {
        if (path.isEmpty())
            return QImage();
        const QFileInfo info(path);
        // The key holds the path, the file's modification time and the shown size. A changed file
        // or a resized area misses the cache and is decoded again.
        const QString key = path + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch())
                            + QLatin1Char('\n') + QString::number(shown.width()) + QLatin1Char('x')
                            + QString::number(shown.height());
        if (const QImage *cached = m_cache.object(key))
            return *cached;
        // m_pending keeps repeated paints of the same card from queueing the same decode twice.
        if (!m_pending.contains(key)) {
            m_pending.insert(key);
            auto *self = const_cast<CardDelegate *>(this);
            m_pool.start([self, key, path, shown] {
                const QImage image = decode(path, shown);
                // The result goes back through a queued call, so arrived and every cache access
                // run on the delegate's thread, not on the worker.
                QMetaObject::invokeMethod(self, [self, key, image] { self->arrived(key, image); },
                                          Qt::QueuedConnection);
            });
        }
        return QImage();
    }

    // An unreadable file is cached too, as a null image, so it is not read again until its key
    // changes.
    void arrived(const QString &key, const QImage &image)
    {
        m_pending.remove(key);
        // Cost in KiB, at least 1: a 148 by 74 ARGB32 picture is 43808 bytes, which costs 42.
        m_cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        // The view may already be gone. Otherwise its whole viewport is repainted to pick up the
        // new picture.
        if (m_view)
            m_view->viewport()->update();
    }

    ModelsLookupCore &m_core;
    QPointer<QAbstractItemView> m_view;
    mutable QCache<QString, QImage> m_cache;
    mutable QSet<QString> m_pending;
    mutable QThreadPool m_pool;
};

} // namespace

TFModelsLookup::TFModelsLookup(TFMainQZK &module, QWidget *owner)
    : QDialog(owner), m_core(std::make_unique<ModelsLookupCore>(module))
{
    lcDeclareClass(this, QStringLiteral("TFModelsLookup"));
    setObjectName(QStringLiteral("FModelsLookup"));
    setWindowTitle(QStringLiteral("Models Lookup"));
    resize(480, 520);

    // MODEL is column 0, which the card view shows as each card's text.
    m_model = new DataSetTableModel(m_core->IBQueryModels,
                                    {{QStringLiteral("MODEL"), QStringLiteral("Model")},
                                     {QStringLiteral("MASK_DESCR"), QStringLiteral("Mask")},
                                     {QStringLiteral("ID"), QStringLiteral("ID")}},
                                    this);
    m_model->setObjectName(QStringLiteral("DataSourceModels"));
    m_model->setReadOnly(true);

    auto *column = new QVBoxLayout(this);
    cxTabControlViews = new QTabWidget(this);
    cxTabControlViews->setObjectName(QStringLiteral("cxTabControlViews"));
    cxTabControlViews->setTabPosition(QTabWidget::North);

    cxGridModelsDBTableView = new DataGridView(m_model, this);
    cxGridModelsDBTableView->setObjectName(QStringLiteral("cxGridModelsDBTableView"));
    cxGridModelsDBTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTabControlViews->addTab(cxGridModelsDBTableView, QStringLiteral("&List"));

    cxGridModelsDBCardView = new QListView(this);
    cxGridModelsDBCardView->setObjectName(QStringLiteral("cxGridModelsDBCardView"));
    cxGridModelsDBCardView->setModel(m_model);
    cxGridModelsDBCardView->setModelColumn(0);
    cxGridModelsDBCardView->setFlow(QListView::TopToBottom);
    // Every card has the delegate's fixed size hint, so the view can lay them out without
    // measuring each one.
    cxGridModelsDBCardView->setUniformItemSizes(true);
    cxGridModelsDBCardView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridModelsDBCardView->setItemDelegate(new CardDelegate(*m_core, cxGridModelsDBCardView));
    cxTabControlViews->addTab(cxGridModelsDBCardView, QStringLiteral("&Images"));
    cxTabControlViews->tabBar()->setObjectName(QStringLiteral("cxTabControlViewsTabs"));
    column->addWidget(cxTabControlViews);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cxButtonOK = new QPushButton(QStringLiteral("&OK"), this);
    cxButtonOK->setObjectName(QStringLiteral("cxButtonOK"));
    cxButtonOK->setDefault(true);
    cxButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
    buttons->addWidget(cxButtonOK);
    buttons->addWidget(cxButtonCancel);
    column->addLayout(buttons);

    connect(cxButtonOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(cxButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(cxGridModelsDBTableView, &DataGridView::rowDoubleClicked, this,
            [this](int) { done(QDialog::Accepted); });
    // The dataset is moved to the clicked card before accepting, so the caller reads that row.
    connect(cxGridModelsDBCardView, &QListView::doubleClicked, this, [this](const QModelIndex &at) {
        if (at.isValid()) {
            m_model->moveTo(at.row());
            done(QDialog::Accepted);
        }
    });
    // Moving through the cards moves the dataset, whose currentRowChanged then runs followQuery.
    connect(cxGridModelsDBCardView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &at) {
                if (at.isValid())
                    m_model->moveTo(at.row());
            });
    connect(m_model, &DataSetTableModel::currentRowChanged, this, [this](int) { followQuery(); });

    TranslateComponent(this);
    // Presets start unset; the caller fills them before showing the dialog.
    InitialModelID = -1;
    InitialModel.clear();
}

TFModelsLookup::~TFModelsLookup()
{
    // The grids and navigators listen to the core's datasets: they go before the core does.
    const QObjectList children = this->children();
    qDeleteAll(children);
}

data::Query &TFModelsLookup::IBQueryModels() const
{
    return m_core->IBQueryModels;
}

void TFModelsLookup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    guarded([this] {
        // The presets are copied into the core each time the dialog is shown, then Show picks the
        // starting row and both views are moved to it.
        m_core->InitialModelID = InitialModelID;
        m_core->InitialModel = InitialModel;
        m_core->Show();
        followQuery();
    })();
}

void TFModelsLookup::followQuery()
{
    const int row = m_model->currentRow();
    cxGridModelsDBTableView->followDataSet();
    // The card index is set only when it differs, which avoids a needless round trip through
    // currentChanged and moveTo.
    if (row >= 0 && cxGridModelsDBCardView->currentIndex().row() != row)
        cxGridModelsDBCardView->setCurrentIndex(m_model->index(row, 0));
}

} // namespace qzl::catalogue
