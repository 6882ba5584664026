/*
 * Holds the chosen tool (interaction, cursor and action) and the tool palette for the image
 * windows. SyncToolPalette shows the action on the palette when one is set.
 */
#include "workstation/widgets/ImageWindowHub.h"

#include "workstation/widgets/UToolbar.h"

ImageWindowHub::ImageWindowHub(QObject *parent) : QObject(parent)
{
}

void ImageWindowHub::RememberTool(int interaction, const QCursor &cursor)
{
    m_tool.Interaction = interaction;
    m_tool.Cursor = cursor;
}

TFToolbar *ImageWindowHub::Palette() const
{
    // Null when no palette is set.
    return qobject_cast<TFToolbar *>(m_palette.data());
}

void ImageWindowHub::SetPalette(TFToolbar *palette)
{
    m_palette = palette;
}

void ImageWindowHub::SyncToolPalette(QAction *action)
{
    // The action is remembered even without a palette.
    if (TFToolbar *palette = Palette())
        palette->ShowTool(action);
    m_tool.Action = action;
}
