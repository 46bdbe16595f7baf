// Planted: a dialog-style name in the sealing library is still no window code.
#include <wx/string.h>
