/*
 * Ties the C objects used for drawing and text shaping to unique_ptr, each deleter calling the
 * release function its type needs. A handle must be given a reference its holder owns, since
 * dropping it gives one reference back.
 */
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <memory>

namespace kelmotra::pdf {

// Owning handles for cairo and GLib objects, released when dropped.
struct CairoDeleter {
  // The pointer's type picks the overload, so one deleter serves both cairo handles.
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct FontDescriptionDeleter {
  // A font description is not reference counted, so this frees it outright.
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
struct PangoDeleter {
  void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
  void operator()(PangoAttrList* attributes) const { pango_attr_list_unref(attributes); }
};

using CairoContext = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using PangoLayoutHandle = std::unique_ptr<PangoLayout, GObjectDeleter>;
using PangoContextHandle = std::unique_ptr<PangoContext, GObjectDeleter>;
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
using LayoutIter = std::unique_ptr<PangoLayoutIter, PangoDeleter>;
using AttributeList = std::unique_ptr<PangoAttrList, PangoDeleter>;

}  // namespace kelmotra::pdf
