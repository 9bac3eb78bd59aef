/* The smallest native messaging host that answers a PING: the yardstick the
   real host's start-up is measured against. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int read_exact(char* out, size_t size) {
  while (size > 0) {
    ssize_t n = read(0, out, size);
    if (n <= 0) return 0;
    out += n;
    size -= (size_t)n;
  }
  return 1;
}

int main(void) {
  static const char answer[] = "{\"v\":1,\"type\":\"response\",\"id\":\"p\",\"payload\":{\"status\":\"ok\"}}";
  uint32_t length;
  while (read_exact((char*)&length, 4)) {
    if (length == 0 || length > 1048576) break;
    char* body = malloc(length);
    if (body == NULL || !read_exact(body, length)) break;
    free(body);
    char out[4 + sizeof answer];
    uint32_t n = sizeof answer - 1;
    memcpy(out, &n, 4);
    memcpy(out + 4, answer, n);
    if (write(1, out, 4 + n) < 0) break;
  }
  return 0;
}
