// The image and resources plug-ins: pictures the page hands over or names, kept
// as RGBA pixels under a resource id until the page closes them.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/glib_ptr.h"
#include "shell/plugins/args.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

std::expected<Image, std::string> from_pixbuf(GdkPixbuf* source) {
  const glib::Object<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  if (!rgba) return std::unexpected(std::string("failed to convert the image to RGBA"));
  Image image;
  image.width = gdk_pixbuf_get_width(rgba.get());
  image.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + static_cast<std::ptrdiff_t>(image.width) * 4);
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> byte_list(const PluginCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_array()) {
    return std::unexpected(plugin_args::invalid(call, key, "expected a list of bytes"));
  }
  std::vector<std::uint8_t> out;
  out.reserve(it->size());
  for (const auto& b : *it) {
    const auto byte = plugin_args::integer_value<std::uint8_t>(b);
    if (!byte) return std::unexpected(plugin_args::invalid(call, key, "expected a list of bytes"));
    out.push_back(*byte);
  }
  return out;
}

std::expected<Image, std::string> decode(const std::vector<std::uint8_t>& bytes) {
  const glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  glib::Error error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), glib::out(error));
  // A loader must be closed either way; its error matters only after a good write.
  const bool closed = written ? gdk_pixbuf_loader_close(loader.get(), glib::out(error))
                              : gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (written && closed) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) return from_pixbuf(pixbuf);
  } else if (error) {
    return std::unexpected("failed to decode the image: " + std::string(error->message));
  }
  return std::unexpected(std::string("failed to decode the image"));
}

class ImagePlugin final : public Plugin {
 public:
  explicit ImagePlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "image"; }

  bool invoke(PluginCall& call) override {
    const std::string_view c = call.command;
    if (c == "new" || c == "from_bytes" || c == "from_path") {
      auto image = make(call);
      if (!image) {
        call.reply->reject(image.error());
      } else {
        call.reply->resolve(state_->resources.add(std::make_shared<Image>(std::move(*image))));
      }
    } else if (c == "rgba" || c == "size") {
      const auto rid = plugin_args::id(call, "rid");
      const auto image = rid ? state_->resources.get<Image>(*rid) : nullptr;
      if (!rid) {
        call.reply->reject(rid.error());
      } else if (!image) {
        call.reply->reject("resource id " + std::to_string(*rid) + " is invalid");
      } else if (c == "rgba") {
        call.reply->resolve(image->rgba);
      } else {
        call.reply->resolve(Json{{"width", image->width}, {"height", image->height}});
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  static std::expected<Image, std::string> make(const PluginCall& call) {
    if (call.command == "new") {
      auto rgba = byte_list(call, "rgba");
      if (!rgba) return std::unexpected(rgba.error());
      const auto w = plugin_args::integer<std::uint16_t>(call, "width");
      if (!w) return std::unexpected(w.error());
      const auto h = plugin_args::integer<std::uint16_t>(call, "height");
      if (!h) return std::unexpected(h.error());
      Image image{*w, *h, std::move(*rgba)};
      if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::unexpected(std::string("the RGBA data does not match the width and height"));
      }
      return image;
    }
    if (call.command == "from_bytes") {
      auto bytes = byte_list(call, "bytes");
      if (!bytes) return std::unexpected(bytes.error());
      return decode(*bytes);
    }
    const auto path = plugin_args::string(call, "path");
    if (!path) return std::unexpected(path.error());
    glib::Error error;
    const glib::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path->c_str(), glib::out(error)));
    if (!pixbuf) return std::unexpected("failed to read the image: " + std::string(glib::message_of(error)));
    return from_pixbuf(pixbuf.get());
  }

  std::shared_ptr<State> state_;
};

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "resources"; }

  bool invoke(PluginCall& call) override {
    if (call.command != "close") return false;
    const auto rid = plugin_args::id(call, "rid");
    if (!rid) {
      call.reply->reject(rid.error());
    } else if (!state_->resources.close(*rid)) {
      call.reply->reject("resource id " + std::to_string(*rid) + " is invalid");
    } else {
      call.reply->resolve(nullptr);
    }
    return true;
  }

 private:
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
