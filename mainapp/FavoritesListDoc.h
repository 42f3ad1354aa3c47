// The URL list window's document: it holds no data (the rows come from the
// URL database); it exists so that the window keeps the shape of a
// document, a frame and a view.
#pragma once

#include "platform/types.h"

class FavoritesListDoc {
public:
    FavoritesListDoc() = default;
    virtual ~FavoritesListDoc() = default;
    virtual BOOL OnNewDocument() { return TRUE; }
    virtual void Serialize() {}
};
