// UTF-8 text as the GB 18030 bytes a Han Xin symbol in Unicode mode carries.
#pragma once

#include <iconv.h>

#include <string>

namespace hanxin_test {

inline std::string ToGb18030(const std::string &utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string out(utf8.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<iconv failed>";
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace hanxin_test
