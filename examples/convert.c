/* Converts an audio file to MP3 through the library's C interface:
 *   convert INPUT OUTPUT.mp3 [KBIT/S]
 * Build against an installed library:
 *   cc convert.c $(pkg-config --cflags --libs zendrafix) -o convert */
#include <stdio.h>
#include <stdlib.h>
#include <zendrafix/zendrafix.h>

static void on_progress(void* user_data, int32_t percent) {
  (void)user_data;
  fprintf(stderr, "\r%3d %%", (int)percent);
}

static void on_end(void* user_data) {
  *(int*)user_data = 1;
}

static int fail(const char* what) {
  char* text = zdx_quillon_get_last_error_desc();
  fprintf(stderr, "convert: %s: %s\n", what, text ? text : "out of memory");
  zdx_quillon_free_string(text);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: convert INPUT OUTPUT.mp3 [KBIT/S]\n");
    return 2;
  }
  const zdx_output_format* mp3 = zdx_output_format_find("mp3");
  if (!mp3) return fail("no MP3 output");
  zdx_output_settings settings = mp3->defaults; /* a copy with its size set */
  if (argc == 4) settings.bitrate_kbps = atoi(argv[3]);

  zdx_quillon* q = zdx_quillon_create();
  if (!q) return fail("cannot create the control");
  int done = 0;
  zdx_quillon_callbacks callbacks = ZDX_QUILLON_CALLBACKS_INIT;
  callbacks.user_data = &done;
  callbacks.on_convert_progress = on_progress;
  callbacks.on_convert_end = on_end;
  if (!zdx_quillon_set_callbacks(q, &callbacks)) return fail("callbacks refused");
  zdx_quillon_set_input_file(q, argv[1]);
  zdx_quillon_set_output_file(q, argv[2]);

  zdx_input_info info;
  if (!zdx_quillon_get_input_info(q, &info)) {
    zdx_quillon_destroy(q);
    return fail(argv[1]);
  }
  fprintf(stderr, "%s: %s, %d Hz, %d channel(s), %d ms\n", argv[1], info.display_name,
          (int)info.samples_per_sec, (int)info.channels, (int)info.duration_ms);

  int status = 0;
  if (!zdx_quillon_convert(q, mp3->name, &settings)) {
    status = fail(argv[2]);
  } else {
    /* The events run on this thread, inside the wait. */
    while (!done) zdx_quillon_wait_messages(q, -1);
    fputc('\n', stderr);
    if (zdx_quillon_get_last_error_code() == ZDX_ERROR_WRITE) status = fail(argv[2]);
  }
  zdx_quillon_destroy(q);
  return status;
}
