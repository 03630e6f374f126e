/*
 * Holds the current rows source in one function-local static pointer, null until setCurrent stores
 * one.
 */
#include "articlerowssource.h"

namespace {
ArticleRowsSource *&slot()
{
    static ArticleRowsSource *s = nullptr;
    return s;
}
} // namespace

ArticleRowsSource *ArticleRowsSource::current()
{
    return slot();
}

void ArticleRowsSource::setCurrent(ArticleRowsSource *source)
{
    slot() = source;
}
