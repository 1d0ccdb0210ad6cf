// Names parameterised tests after their case's `name` field, as gtest takes
// them: letters and digits kept, everything else '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace spindrift::test {

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string name;
        for (char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    }
};

}  // namespace spindrift::test
