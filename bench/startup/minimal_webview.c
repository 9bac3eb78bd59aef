/* The smallest WebKitGTK program that shows a page: a 1100x700 window whose view
   loads one static page with a button in the product's accent colour. It is the
   yardstick the desktop application's start to its painted sign-in form is
   measured against. With --no-gl-compositing it paints on the CPU, as the
   application's window does. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>minimal</title>"
    "<style>body{margin:0;background:#06070a;display:flex;align-items:center;justify-content:center;"
    "height:100vh}button{width:320px;height:44px;border:0;border-radius:8px;background:#5707ff;"
    "color:#fff;font:600 14px sans-serif}</style></head>"
    "<body><form><input placeholder=e-mail><button type=button>Sign in</button></form></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new();
  if (argc > 1 && strcmp(argv[1], "--no-gl-compositing") == 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
