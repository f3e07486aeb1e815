#pragma once
// Connected stream pairs for the tests that every net::Stream must pass.

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "net/stream.h"

namespace nettest {

struct StreamPair {
  std::unique_ptr<net::Stream> client;
  std::unique_ptr<net::Stream> server;
};

enum class PairKind { kMemory, kTcp };

std::string PairKindName(PairKind kind);
base::Result<StreamPair> MakePair(PairKind kind);

}  // namespace nettest
