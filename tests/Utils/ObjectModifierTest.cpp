#include "Utils/ObjectModifier.h"

#include <gtest/gtest.h>

namespace {

struct UnnamedModifier : ObjectModifier {
    void Apply(Object*) override {}
};

TEST(ObjectModifier, KindsWithoutANameReportUndefined)
{
    UnnamedModifier modifier;
    EXPECT_EQ(modifier.GetTypeName(), "Undefined");
}

}  // namespace
