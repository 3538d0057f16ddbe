// The usage text: it drives the command-line parser and is the help text.
#ifndef TARVENIX_USAGE_H
#define TARVENIX_USAGE_H

namespace tx {

extern const char* const usageText;

} // namespace tx

#endif
