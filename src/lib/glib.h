#pragma once
// Owners for what GLib hands over to us: an object reference, a string from its allocator, an error, a variant,
// bytes, a parsed URI. Each releases what it holds once, when it goes; what is handed on to GLib or GTK (a
// transfer-full argument, user data freed by a destroy notify) leaves its owner through release().
#include <glib-object.h>

#include <memory>

namespace qel {

// A deleter that calls `liberer`; also fits the boxed types of the toolkits above (their own unref functions).
template <auto liberer>
struct LibererAvec {
  template <class T>
  void operator()(T* p) const {
    liberer(p);
  }
};

// One reference to a GObject.
template <class T>
using ObjetG = std::unique_ptr<T, LibererAvec<g_object_unref>>;
// A string allocated by GLib (g_free).
using TexteG = std::unique_ptr<gchar, LibererAvec<g_free>>;
using VariantG = std::unique_ptr<GVariant, LibererAvec<g_variant_unref>>;
using OctetsG = std::unique_ptr<GBytes, LibererAvec<g_bytes_unref>>;
using UriG = std::unique_ptr<GUri, LibererAvec<g_uri_unref>>;

// The error a GLib call reports through its GError** parameter: pass adresse() there.
class ErreurG {
 public:
  ErreurG() = default;
  ErreurG(const ErreurG&) = delete;
  ErreurG& operator=(const ErreurG&) = delete;
  ~ErreurG() { g_clear_error(&e_); }

  // GLib wants an empty slot: an error still held is freed first.
  GError** adresse() {
    g_clear_error(&e_);
    return &e_;
  }
  GError* get() const { return e_; }
  GError* operator->() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  // The message, or an empty text when no error was reported.
  const char* message() const { return e_ && e_->message ? e_->message : ""; }

 private:
  GError* e_ = nullptr;
};

}  // namespace qel
