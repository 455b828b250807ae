#include "fonts/font_def.h"

#include "driver/run.h"

namespace graftdoc {

void copy_font_def(int opcode, RunState& run) {
  InStream& in = run.main;
  OutStream& out = run.out;
  int width = opcode - kFntDef1 + 1;
  int32_t k = read_param(in, width);
  put_param(k, width, out);
  int32_t sizes[3];  // checksum, scaled size, design size
  for (int32_t& v : sizes) {
    v = read_s32(in);
    put_s32(v, out);
  }
  int a = read_u8(in);
  int l = read_u8(in);
  put_u8(a, out);
  put_u8(l, out);
  copy_bytes(in, out, a);
  std::string name = read_chars(in, l);
  out.write(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  if (find_output_font(run.fonts, name, sizes[1], sizes[2])) return;
  run.fonts.output_fonts.push_back({k, std::move(name), sizes[1], sizes[2]});
}

}  // namespace graftdoc
