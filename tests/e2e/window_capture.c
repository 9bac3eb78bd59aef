/* Writes what an X window shows, as the X server composed it (child widgets and
 * overlays included), to standard output as a binary PPM image.
 * usage: window_capture WINDOW-ID */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* Moves the masked bits down and scales them to 0..255. For mask 0xf800 the shift is 11 and max is
   31, so a field of 16 becomes 16 * 255 / 31 = 131. An empty mask returns early, as the loop would
   find no set bit to stop at. */
static int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) shift++;
  const unsigned long max = mask >> shift;
  return (int)(((pixel & mask) >> shift) * 255UL / max);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  /* Base 0 takes decimal as well as 0x-prefixed ids. */
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    fprintf(stderr, "no such window\n");
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
  if (image == NULL) {
    fprintf(stderr, "cannot read the window\n");
    return 1;
  }
  /* After this header the format wants bare bytes, three to a pixel, row by row from the top. */
  printf("P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      const unsigned long pixel = XGetPixel(image, x, y);
      putchar(channel(pixel, image->red_mask));
      putchar(channel(pixel, image->green_mask));
      putchar(channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  /* Output is buffered, so a failed write may show only at this flush; the exit status reports it. */
  return fflush(stdout) == 0 ? 0 : 1;
}
