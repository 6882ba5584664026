#pragma once
// The model picker's query: every model with its mask name, ordered by MODEL, and the full path of
// its picture. Showing the picker reopens the query and makes the preset model current.
#include "platform/data/Query.h"

namespace qzl::catalogue {

class TFMainQZK;

// The full path of a model's picture: the images folder with a trailing "/" and the stored file
// name; empty when the model has no picture.
QString ModelImagePath(const QString &defaultImagePath, const QString &filePathImage);

class ModelsLookupCore
{
public:
    explicit ModelsLookupCore(TFMainQZK &module);
    ~ModelsLookupCore();

    data::Query IBQueryModels;

    int InitialModelID = -1;
    QString InitialModel;

    // Reopens the query and makes the preset model current (the first row when none matches).
    void Show();
    // The picture path of a row (0-based) without moving to it.
    QString ImagePathAt(int row) const;

private:
    QString defaultImagePath() const;
    TFMainQZK &m_module;
};

} // namespace qzl::catalogue
