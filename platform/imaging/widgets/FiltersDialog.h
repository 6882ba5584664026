#pragma once
// The "Filters" dialog: one effect chosen from a list, its parameters, before and after previews.
// "Lock preview", checked at start, keeps the after-preview following every change; "OK" applies
// the effect to the document's picture (or its selection) as one undo step.
#include "platform/imaging/Effects.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QStackedWidget;

namespace qzl::imaging {

class PictureDocument;

class FiltersDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FiltersDialog(PictureDocument &document, QWidget *parent = nullptr);

    EffectParams params() const { return m_params; }
    void setParams(const EffectParams &params);
    // The previews as shown (for tests).
    QImage beforePreview() const { return m_before; }
    QImage afterPreview() const { return m_after; }
    bool previewLocked() const;

    // Applies the chosen effect to the document (one undo step); called by "OK".
    void applyToDocument();

    void accept() override;

private:
    void refreshPreview(bool force = false);
    void showPreview(QLabel *label, const QImage &image);
    QWidget *makeParameterPage(Effect effect);

    PictureDocument &m_doc;
    EffectParams m_params;
    QImage m_before;
    QImage m_after;
    QImage m_beforeMask;
    QListWidget *m_list = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_beforeLabel = nullptr;
    QLabel *m_afterLabel = nullptr;
    QCheckBox *m_lock = nullptr;
    bool m_updating = false;
};

}  // namespace qzl::imaging
