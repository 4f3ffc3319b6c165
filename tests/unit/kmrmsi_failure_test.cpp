// What the person installing is told for each of f2's messages, as f2 formats them.
#include "../../tools/kmrmsi/decisions.h"

#include <gtest/gtest.h>

TEST(F2FailureKind, EachMessageByItsReasonWord)
{
    const struct {
        const char* message;
        KmrFailure want;
    } cases[] = {
        {"Could not load the library C:\\Program Files\\Velmora\\KMRINST.DLL.", KMR_FAILED_PACKAGE},
        {"Could not locate function within KMR installation library.", KMR_FAILED_PACKAGE},
        {"Could not install: another installation of the engine is running.", KMR_FAILED_BUSY},
        {"Could not install: argument 7 is too long.", KMR_FAILED_VALUE},
        {"Could not install KMR configuration file C:\\x\\KMR.CFG, the target path is too long.", KMR_FAILED_VALUE},
        {"Could not merge KMR configuration file C:\\a.cfg into C:\\b.cfg, error code 3.", KMR_FAILED_CONFIGURATION},
        {"Could not fix KMR configuration file C:\\b.cfg.", KMR_FAILED_CONFIGURATION},
        {"The KMR installation library wrote past what it was given in FixMerge; KMR configuration file C:\\b.cfg "
         "was not installed.",
         KMR_FAILED_CONFIGURATION},
        // A message without a "%" is known only whole; other text is a failed configuration.
        {"Could not locate function within KMR installation library. And more", KMR_FAILED_CONFIGURATION},
        {"Could not load", KMR_FAILED_CONFIGURATION},
        {"", KMR_FAILED_CONFIGURATION},
    };
    for (const auto& c : cases) EXPECT_EQ(kmr_f2_failure(c.message), c.want) << c.message;
}
