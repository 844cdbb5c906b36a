/* The start-up reference: one GTK 4 window with one WebKitGTK web view on a URL, and nothing
 * else (no application registration, no plugins, no setup). The figure in startup_bench.py
 * compares the program against it.
 *
 * Usage: qorva_startup_reference URL [TRUSTED_CERT_PEM HOST]
 * With a certificate, the default network session trusts it for HOST (the fixture server's). */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static gboolean on_close(GtkWindow *window, gpointer loop) {
  (void)window;
  g_main_loop_quit(loop);
  return FALSE;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 4) {
    g_printerr("usage: %s URL [TRUSTED_CERT_PEM HOST]\n", argv[0]);
    return 2;
  }
  gtk_init();
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  if (argc == 4) {
    GError *error = NULL;
    GTlsCertificate *cert = g_tls_certificate_new_from_file(argv[2], &error);
    if (cert == NULL) {
      g_printerr("%s\n", error->message);
      return 1;
    }
    webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(), cert, argv[3]);
    g_object_unref(cert);
  }
  GtkWidget *window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget *view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close), loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  return 0;
}
