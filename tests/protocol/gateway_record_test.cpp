/*
 * Compares whole records from both BuildGatewayRecord overloads, so a stray value outside the two
 * set bytes fails too.
 */
#include "protocol/gateway_record.h"

#include <gtest/gtest.h>

namespace showcast::protocol {
namespace {

TEST(GatewayRecord, TypeAndSignedArgumentSitInBytes12And13) {
  const GatewayRecord rank = BuildGatewayRecord(RecordType::QueueRank, 3);
  const GatewayRecord negative = BuildGatewayRecord(std::uint8_t{7}, -1);
  GatewayRecord expected{};
  expected[12] = 6;
  expected[13] = 3;
  EXPECT_EQ(rank, expected);
  expected[12] = 7;
  // -1 is stored as its two's complement byte.
  expected[13] = 0xFF;
  EXPECT_EQ(negative, expected);
}

}  // namespace
}  // namespace showcast::protocol
