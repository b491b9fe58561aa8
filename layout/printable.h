// Names as messages show them: a template's names are printed as the bytes
// they are, except bytes that would act on a terminal instead of showing.
#pragma once

#include <string>

// `name` with each control character (C0, DEL and the C1 range), and each
// byte that is not part of valid UTF-8, written as \xHH; the rest as it is.
std::string printable_name(const std::string &name);

// True when `name` is valid UTF-8 without control characters, so that
// printing it shows exactly its characters.
bool name_is_plain_text(const std::string &name);
