// The image and resources plug-ins: pictures the page hands over or names, kept
// as RGBA pixels under a resource id until the page closes them.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/glib_ptr.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

// Copies the pixels into an Image of tightly packed RGBA rows. The source stays with the caller,
// since gdk_pixbuf_add_alpha returns a new pixbuf even when the source already has an alpha
// channel.
std::expected<Image, std::string> from_pixbuf(GdkPixbuf* source) {
  const glib::Object<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  if (!rgba) return std::unexpected(std::string("failed to convert the image to RGBA"));
  Image image;
  image.width = gdk_pixbuf_get_width(rgba.get());
  image.height = gdk_pixbuf_get_height(rgba.get());
  // Rows may be padded, so the stride can exceed width * 4. Copying row by row drops the padding,
  // which one block copy would carry into the image.
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // The cast comes first so that the whole product is computed as std::size_t and not as int.
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + static_cast<std::ptrdiff_t>(image.width) * 4);
  }
  return image;
}

// Reads a JSON array of bytes. One unsuitable element fails the whole list, with the same message
// as a missing key or a value that is no array; an empty array gives an empty vector.
std::expected<std::vector<std::uint8_t>, std::string> byte_list(const Args& args, std::string_view key) {
  const Json* list = args.find(key);
  if (list == nullptr || !list->is_array()) return std::unexpected(args.invalid(key, "expected a list of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(list->size());
  for (const auto& b : *list) {
    const auto byte = integer_value<std::uint8_t>(b);
    if (!byte) return std::unexpected(args.invalid(key, "expected a list of bytes"));
    out.push_back(*byte);
  }
  return out;
}

// Feeds the whole buffer to a loader, which detects the format itself. After a failed write the
// close gets no error slot, so the write's own error survives for the message below.
std::expected<Image, std::string> decode(const std::vector<std::uint8_t>& bytes) {
  const glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  glib::Error error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), glib::out(error));
  // A loader must be closed either way; its error matters only after a good write.
  const bool closed = written ? gdk_pixbuf_loader_close(loader.get(), glib::out(error))
                              : gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (written && closed) {
    // The pixbuf belongs to the loader and is only borrowed here; from_pixbuf copies it before the
    // loader is released. If there is no pixbuf despite a good close, the general message below is
    // returned.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) return from_pixbuf(pixbuf);
  } else if (error) {
    return std::unexpected("failed to decode the image: " + std::string(error->message));
  }
  return std::unexpected(std::string("failed to decode the image"));
}

// Turns pixels, encoded bytes or a file into an Image held in the shared resources, and answers
// questions about it by id. The page holds only the id, never a pointer.
class ImagePlugin final : public Plugin {
 public:
  explicit ImagePlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "image"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<ImagePlugin>> kCommands[] = {
        {"new", &ImagePlugin::add<from_rgba>},
        {"from_bytes", &ImagePlugin::add<from_bytes>},
        {"from_path", &ImagePlugin::add<from_path>},
        {"rgba", &ImagePlugin::rgba},
        {"size", &ImagePlugin::size},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  // Keeps the image `Make` builds under a new resource id.
  template <std::expected<Image, std::string> (*Make)(const Args&)>
  void add(PluginCall& call) {
    // Make either builds a complete image or returns an error text, so nothing is stored on
    // failure. On success the answer to the page is the new id itself.
    auto image = Make(Args(call));
    if (!image) return call.reply->reject(image.error());
    call.reply->resolve(state_->resources.add(std::make_shared<Image>(std::move(*image))));
  }

  // Looks up the image named by "rid". A null result means the call has already been rejected
  // here, so callers must not answer it again.
  std::shared_ptr<Image> find(PluginCall& call) {
    const auto rid = Args(call).id("rid");
    if (!rid) {
      call.reply->reject(rid.error());
      return nullptr;
    }
    auto image = state_->resources.get<Image>(*rid);
    if (!image) call.reply->reject("resource id " + std::to_string(*rid) + " is invalid");
    return image;
  }

  void rgba(PluginCall& call) {
    if (const auto image = find(call)) call.reply->resolve(image->rgba);
  }

  void size(PluginCall& call) {
    if (const auto image = find(call)) call.reply->resolve(Json{{"width", image->width}, {"height", image->height}});
  }

  // Takes raw pixels from the page. The width and height are requested as 16-bit values, and the
  // first bad argument decides the error.
  static std::expected<Image, std::string> from_rgba(const Args& args) {
    auto rgba = byte_list(args, "rgba");
    if (!rgba) return std::unexpected(rgba.error());
    const auto w = args.integer<std::uint16_t>("width");
    if (!w) return std::unexpected(w.error());
    const auto h = args.integer<std::uint16_t>("height");
    if (!h) return std::unexpected(h.error());
    Image image{*w, *h, std::move(*rgba)};
    // The byte count must match exactly, so later readers can rely on it: a 2 by 3 image needs 2 *
    // 3 * 4 = 24 bytes. Zero dimensions pass with an empty list.
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      return std::unexpected(std::string("the RGBA data does not match the width and height"));
    }
    return image;
  }

  static std::expected<Image, std::string> from_bytes(const Args& args) {
    auto bytes = byte_list(args, "bytes");
    if (!bytes) return std::unexpected(bytes.error());
    return decode(*bytes);
  }

  // Loads the file on the host's side and converts it. The pixbuf is owned here and released on
  // return, after from_pixbuf has copied its pixels.
  static std::expected<Image, std::string> from_path(const Args& args) {
    const auto path = args.string("path");
    if (!path) return std::unexpected(path.error());
    glib::Error error;
    const glib::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path->c_str(), glib::out(error)));
    if (!pixbuf) return std::unexpected("failed to read the image: " + std::string(glib::message_of(error)));
    return from_pixbuf(pixbuf.get());
  }

  std::shared_ptr<State> state_;
};

// Releases resources by id, whatever plug-in added them. It must be given the same State as the
// plug-ins that add them, or their ids would mean nothing to it.
class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "resources"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<ResourcesPlugin>> kCommands[] = {{"close", &ResourcesPlugin::close}};
    return run_command(*this, kCommands, call);
  }

 private:
  void close(PluginCall& call) {
    const auto rid = Args(call).id("rid");
    if (!rid) return call.reply->reject(rid.error());
    // No type is named here, unlike in the image lookup, so the id alone decides what is closed.
    if (!state_->resources.close(*rid)) return call.reply->reject("resource id " + std::to_string(*rid) + " is invalid");
    call.reply->resolve(nullptr);
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Plugin> image_plugin(std::shared_ptr<State> state) {
  return std::make_unique<ImagePlugin>(std::move(state));
}
std::unique_ptr<Plugin> resources_plugin(std::shared_ptr<State> state) {
  return std::make_unique<ResourcesPlugin>(std::move(state));
}

}  // namespace shell::core
