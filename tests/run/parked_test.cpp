// What a parked bitmap's report becomes once its group has flushed and
// named it (or could not): the report the run would have given had the
// bitmap been written alone.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "run/convert_frame.h"

namespace frame2bmp {
namespace {

ConvertReport ParkedReport() {
    ConvertReport report;
    report.outcome = ConvertOutcome::Parked;
    return report;
}

RunPolicy Policy(ReplacePolicy replace) {
    RunPolicy policy;
    policy.replace = replace;
    return policy;
}

TEST(ParkedTest, ANamedBitmapIsConverted) {
    const ConvertReport finished = FinishParked(ParkedReport(), {}, {});
    EXPECT_EQ(finished.outcome, ConvertOutcome::Converted);
    EXPECT_FALSE(finished.nameTaken);
}

// A name taken while the bitmap waited stays what it is, as it would have
// had it been there first; the run is told the name was taken, so that its
// later files look at their names before they convert.
TEST(ParkedTest, ANameTakenMeanwhileIsNeverReplaced) {
    struct Case {
        ReplacePolicy replace;
        ConvertOutcome outcome;
        Failure failure;
    };
    const Case cases[] = {
        {ReplacePolicy::Keep, ConvertOutcome::Kept, Failure::None},
        {ReplacePolicy::Ask, ConvertOutcome::NotAsked, Failure::None},
        {ReplacePolicy::Force, ConvertOutcome::Failed, Failure::CantCreate},
    };
    for (const Case& c : cases) {
        WriteResult taken;
        taken.outcome = WriteOutcome::Taken;
        const ConvertReport finished = FinishParked(ParkedReport(), taken, Policy(c.replace));
        EXPECT_EQ(finished.outcome, c.outcome) << static_cast<int>(c.replace);
        EXPECT_EQ(finished.failure, c.failure) << static_cast<int>(c.replace);
        EXPECT_TRUE(finished.nameTaken) << static_cast<int>(c.replace);
    }
}

TEST(ParkedTest, AGroupThatFailedFailsItsFiles) {
    WriteResult failed;
    failed.outcome = WriteOutcome::WriteFailed;
    failed.error = SystemError{EIO};
    std::strcpy(failed.leftover.data(), ".a.BMP.tmp");
    const ConvertReport write = FinishParked(ParkedReport(), failed, Policy(ReplacePolicy::Force));
    EXPECT_EQ(write.outcome, ConvertOutcome::Failed);
    EXPECT_EQ(write.failure, Failure::WriteError);
    EXPECT_EQ(write.error, SystemError{EIO});
    EXPECT_STREQ(write.leftover.data(), ".a.BMP.tmp");

    WriteResult notMade;
    notMade.outcome = WriteOutcome::CantCreate;
    notMade.error = SystemError{ENOSPC};
    const ConvertReport create = FinishParked(ParkedReport(), notMade, {});
    EXPECT_EQ(create.failure, Failure::CantCreate);
    EXPECT_EQ(create.error, SystemError{ENOSPC});
}

}  // namespace
}  // namespace frame2bmp
