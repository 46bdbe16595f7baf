// Planted: the sealing library reaching up into its window program.
#include "encrypter/shell/CCourseSealDlg.h"
