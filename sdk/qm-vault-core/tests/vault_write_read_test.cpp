// Writing nodes and edges, and reading them back: rows written, the head hash
// link, dedup keys, tampering, queries and their order, edges and walks.
#include <algorithm>
#include <array>
#include <thread>

#include "crypto_internal.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "small_stack.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

class VaultStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  TempDir dir;
  VaultCore core = open_memory(1);
  TimeMs clock_ms = 1'000;

  VaultCore open_memory(std::uint8_t key) {
    auto opened = VaultCore::open_in_memory(backend, key_of(key), "dev");
    if (!opened) throw std::runtime_error(opened.error().message());
    return std::move(*opened);
  }
  // Makes created_at values chosen by the test.
  void fixed_clock(VaultCore& c) {
    detail::set_clock(c, [this] { return clock_ms; });
  }
  std::string insert(const std::string& type, Json payload,
                     std::optional<std::string> dedup = std::nullopt) {
    auto id = core.insert_node(node_request(type, std::move(payload), std::move(dedup)));
    if (!id) throw std::runtime_error(id.error().message());
    return *id;
  }
  std::string edge(const std::string& from, const std::string& to,
                   EdgeType type = EdgeType::RelatedTo) {
    InsertEdgeRequest request;
    request.from_node_id = from;
    request.to_node_id = to;
    request.edge_type = type;
    auto id = core.insert_edge(request);
    if (!id) throw std::runtime_error(id.error().message());
    return *id;
  }
  std::string head() {
    return scalar(core, "SELECT value FROM vault_state WHERE key = 'local_head_hash'");
  }
};

TEST_F(VaultStoreTest, InsertWritesNodeEnvelopeAndOneHeadLink) {
  fixed_clock(core);
  const std::string id = insert("Observation", Json::object({{"value", 5}}));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(scalar(core, "SELECT status FROM nodes"), "active");
  EXPECT_EQ(scalar(core, "SELECT updated_at IS NULL FROM nodes"), "1");
  EXPECT_EQ(scalar(core, "SELECT created_at FROM nodes"), "1000");
  EXPECT_EQ(
      scalar(core,
             "SELECT dek_artifact_type || '|' || created_at || '|' || node_id FROM envelopes"),
      "Observation|1000|" + id);
  const std::string payload_hash = scalar(core, "SELECT payload_hash FROM nodes");
  EXPECT_EQ(head(), compute_head_hash(kInitialHeadHash, id, payload_hash));

  auto node = core.get_node(id);
  ASSERT_TRUE(node && *node);
  EXPECT_EQ((*node)->payload, Json::object({{"value", 5}}));
  EXPECT_EQ((*node)->payload_hash, payload_hash);
  EXPECT_EQ((*node)->node_class, "Artifact");
  EXPECT_EQ((*node)->ring, "R2");
  EXPECT_EQ((*node)->schema_version, "0.1");
  EXPECT_EQ((*node)->created_at, 1000);
  EXPECT_FALSE((*node)->updated_at);
  EXPECT_FALSE((*node)->dedup_key);
}

TEST_F(VaultStoreTest, PayloadHashIsTheHashOfTheStoredBlob) {
  const std::string id = insert("Claim", Json::object({{"x", "y"}}));
  auto stmt = raw(core).prepare("SELECT payload_encrypted, payload_hash FROM nodes");
  ASSERT_TRUE(stmt && stmt->step());
  const Bytes blob = stmt->column_blob(0);
  EXPECT_EQ(stmt->column_text(1), compute_content_hash(blob));
  EXPECT_EQ(blob.size(), std::string_view(R"({"x":"y"})").size() + 40);
  (void)id;
}

TEST_F(VaultStoreTest, HeadFollowsInsertionOrderAndIgnoresEdges) {
  const std::string a = insert("Claim", Json::object({{"n", 1}}));
  const std::string b = insert("Claim", Json::object({{"n", 2}}));
  const auto hash_of = [&](const std::string& id) {
    return scalar(core, "SELECT payload_hash FROM nodes WHERE node_id = '" + id + "'");
  };
  const std::string expected =
      compute_head_hash(compute_head_hash(kInitialHeadHash, a, hash_of(a)), b, hash_of(b));
  EXPECT_EQ(head(), expected);
  edge(a, b);
  EXPECT_EQ(head(), expected);
  ASSERT_TRUE(core.supersede_node(a, "superseded"));
  EXPECT_EQ(head(), expected);
}

TEST_F(VaultStoreTest, SamePayloadSealsDifferentlyButCanonicalTextIsEqual) {
  const std::string a = insert("Claim", Json::parse(R"({"b":1,"a":2})"));
  const std::string b = insert("Claim", Json::parse(R"({"a":2,"b":1})"));
  EXPECT_NE(a, b);
  auto pa = core.get_node_payload_bytes(a);
  auto pb = core.get_node_payload_bytes(b);
  ASSERT_TRUE(pa && *pa && pb && *pb);
  EXPECT_EQ(**pa, **pb);
  EXPECT_EQ(std::string((*pa)->begin(), (*pa)->end()), R"({"a":2,"b":1})");
  EXPECT_EQ(scalar(core, "SELECT COUNT(DISTINCT payload_hash) FROM nodes"), "2");
  EXPECT_FALSE(must(core.get_node_payload_bytes("missing")));
}

TEST_F(VaultStoreTest, InitialStatusAndWrapRecordAreStoredAsGiven) {
  auto request = node_request("Claim", Json::object());
  request.status = "redacted";
  request.wrapped_vmk = WrappedVMK{"m", {1, 2, 255}, std::nullopt};
  request.payload_signature = "sig";
  request.consent_receipt_hash = "crh";
  const std::string id = must(core.insert_node(request));
  EXPECT_EQ((must(core.get_node(id)))->status, "redacted");
  EXPECT_EQ(scalar(core, "SELECT CAST(vmk_wrapped AS TEXT) FROM envelopes"),
            R"({"method":"m","wrapped_key_material":[1,2,255],"kdf_params":null})");
  EXPECT_EQ(scalar(core, "SELECT typeof(vmk_wrapped) FROM envelopes"), "blob");
  EXPECT_EQ(scalar(core, "SELECT payload_signature || consent_receipt_hash FROM envelopes"),
            "sigcrh");

  insert("Claim", Json::object());
  EXPECT_EQ(
      scalar(core, "SELECT CAST(vmk_wrapped AS TEXT) FROM envelopes ORDER BY rowid DESC LIMIT 1"),
      R"({"method":"unwrapped_placeholder","wrapped_key_material":[],"kdf_params":)"
      R"({"note":"no per-node VMK wrap at this layer; DEK derives from live VMK + node_type"}})");
}

TEST_F(VaultStoreTest, DuplicateDedupKeyIsRefusedWithItsDigestOnly) {
  const std::string first = insert("Claim", Json::object(), "abc");
  const std::string head_after_first = head();
  auto second = core.insert_node(node_request("Claim", Json::object(), "abc"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, VaultError::Kind::DuplicateDedupKey);
  const std::string message = second.error().message();
  EXPECT_EQ(message.rfind("Duplicate dedup_key: dk1:", 0), 0u);
  EXPECT_EQ(message.size(), std::string("Duplicate dedup_key: ").size() + 68);
  EXPECT_EQ(message.find("abc"), std::string::npos);
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes"), "1");
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM envelopes"), "1");
  EXPECT_EQ(head(), head_after_first);

  auto node = core.get_node(first);
  ASSERT_TRUE(node && *node);
  EXPECT_EQ((*node)->dedup_key, must(core.dedup_digest("abc")));
  // Without dedup keys the same request goes in twice; an empty key is a key.
  insert("Claim", Json::object());
  insert("Claim", Json::object());
  insert("Claim", Json::object(), "");
  EXPECT_FALSE(core.insert_node(node_request("Claim", Json::object(), "")));
}

TEST_F(VaultStoreTest, LookupDigestIsStableAcrossTheSecretsCreation) {
  const std::string digest = must(core.dedup_digest("k"));
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM vault_state WHERE key = 'dedup_secret'"), "0");
  EXPECT_FALSE(must(core.get_node_by_dedup_key("k")));
  const std::string id = insert("Claim", Json::object({{"v", 1}}), "k");
  EXPECT_EQ(scalar(core, "SELECT length(value) FROM vault_state WHERE key = 'dedup_secret'"),
            "144");
  EXPECT_EQ(must(core.dedup_digest("k")), digest);
  auto found = core.get_node_by_dedup_key("k");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->node_id, id);
}

TEST_F(VaultStoreTest, LabelledSecretIsHkdfOfTheKeyUnderItsLabel) {
  const auto secret = core.derive_labelled_secret("label-a");
  const qm_base::SecretBytes vmk = key_of(1);
  std::array<std::uint8_t, 32> expected{};
  qm_base::hkdf_sha256({}, vmk.span(), qm_base::as_bytes(std::string_view("label-a")), expected);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), secret.span().begin()));
  const auto other_label = core.derive_labelled_secret("label-b");
  EXPECT_FALSE(
      std::equal(other_label.span().begin(), other_label.span().end(), secret.span().begin()));
  VaultCore other_vault = open_memory(2);
  const auto other_key = other_vault.derive_labelled_secret("label-a");
  EXPECT_FALSE(std::equal(other_key.span().begin(), other_key.span().end(), secret.span().begin()));
}

TEST_F(VaultStoreTest, DedupLookupReturnsTheOldestOfSharedKeys) {
  fixed_clock(core);
  clock_ms = 200;
  const std::string newer = insert("Claim", Json::object({{"n", "newer"}}), "shared");
  clock_ms = 100;
  const std::string older = insert("Claim", Json::object({{"n", "older"}}));
  exec(core, "UPDATE nodes SET dedup_key = (SELECT dedup_key FROM nodes WHERE node_id = '" + newer +
                 "'), status = 'superseded' WHERE node_id = '" + older + "'");
  auto found = core.get_node_by_dedup_key("shared");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->node_id, older);
}

TEST_F(VaultStoreTest, TamperedRowsAreErrorsNeverData) {
  const std::string id = insert("Claim", Json::object({{"secret", "x"}}));
  const std::string where = " WHERE node_id = '" + id + "'";
  auto expect_crypto = [&](const std::string& detail_prefix) {
    auto node = core.get_node(id);
    ASSERT_FALSE(node);
    EXPECT_EQ(node.error().kind, VaultError::Kind::Crypto);
    EXPECT_EQ(node.error().detail.rfind(detail_prefix, 0), 0u) << node.error().detail;
    EXPECT_FALSE(core.get_node_payload_bytes(id));
    EXPECT_FALSE(core.query_nodes({}));
  };
  exec(core, "UPDATE nodes SET schema_version = '0.2'" + where);
  expect_crypto("Decryption failed: ");
  exec(core, "UPDATE nodes SET schema_version = '0.1', node_type = 'Other'" + where);
  expect_crypto("Decryption failed: ");
  exec(core,
       "UPDATE nodes SET node_type = 'Claim', payload_encrypted = "
       "substr(payload_encrypted, 1, 30) || x'00' || substr(payload_encrypted, 32)" +
           where);
  expect_crypto("Decryption failed: ");
  exec(core, "UPDATE nodes SET payload_encrypted = x'00112233445566778899'" + where);
  expect_crypto("payload blob shorter than nonce");
  // Heads never open payloads, so they still list the row.
  auto heads = core.query_node_heads({});
  ASSERT_TRUE(heads);
  ASSERT_EQ(heads->size(), 1u);
  EXPECT_EQ((*heads)[0].payload_len, 10u);
}

TEST_F(VaultStoreTest, AnotherVmkReadsOnlyErrors) {
  auto path = dir.file("v.db");
  std::string id;
  {
    auto right = VaultCore::open(path, backend, key_of(1), "d");
    ASSERT_TRUE(right);
    id = must(right->insert_node(node_request("Claim", Json::object({{"a", 1}}))));
  }
  auto wrong = VaultCore::open(path, backend, key_of(9), "d");
  ASSERT_TRUE(wrong);
  EXPECT_ERROR_KIND(wrong->get_node(id), VaultError::Kind::Crypto);
  EXPECT_ERROR_KIND(wrong->query_nodes({}), VaultError::Kind::Crypto);
  EXPECT_ERROR_KIND(wrong->traverse_edges(id, 1), VaultError::Kind::Crypto);
  // A write needing the dedup secret cannot prove this VMK.
  auto write = wrong->insert_node(node_request("Claim", Json::object(), "k"));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().kind, VaultError::Kind::VmkMismatch);
}

TEST_F(VaultStoreTest, PayloadsThatCouldNotBeReadBackAreRefused) {
  Json deep = Json::array();
  for (int i = 0; i < 200; ++i) deep = Json::array({deep});
  auto too_deep = core.insert_node(node_request("Claim", deep));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, VaultError::Kind::Serialization);

  Json at_limit = Json::array();
  for (int i = 0; i < 127; ++i) at_limit = Json::array({at_limit});
  auto ok = core.insert_node(node_request("Claim", at_limit));
  ASSERT_TRUE(ok);
  EXPECT_EQ((must(core.get_node(*ok)))->payload, at_limit);

  auto bad_text = core.insert_node(node_request("Claim", Json::object({{"t", "\xff\xfe"}})));
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error().kind, VaultError::Kind::Serialization);
  auto bad_key = core.insert_node(node_request("Claim", Json::object({{"k\xc3", 1}})));
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().message(),
            "Serialization error: payload holds text that is not valid UTF-8");
  auto bad_wrap = node_request("Claim", Json::object());
  bad_wrap.wrapped_vmk.kdf_params = Json::object({{"salt", "\x80"}});
  EXPECT_ERROR_TEXT(core.insert_node(bad_wrap),
                    "Serialization error: wrapped_vmk holds text that is not valid UTF-8");
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes"), "1");
}

// `levels` nested arrays, built without recursion or copies.
Json nested_arrays(std::size_t levels) {
  Json value = Json::array();
  for (std::size_t i = 1; i < levels; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

// Every JSON a record brings in (payload, wrap parameters, through any write)
// nests at most as deep as the store reads back, and hostile depths are
// refused without recursing, also on a thread with a small stack.
TEST_F(VaultStoreTest, HostileNestingIsRefusedWhereverARecordEnters) {
  const std::string target = insert("Claim", Json::object());
  const Json hostile = nested_arrays(200'000);
  constexpr auto kSerialization = VaultError::Kind::Serialization;
  const std::string too_deep = "Serialization error: recursion limit exceeded";
  run_on_small_stack([&] {
    InsertNodeRequest deep_wrap = node_request("Claim", Json::object());
    deep_wrap.wrapped_vmk.kdf_params.emplace(nested_arrays(1'000'000));
    EXPECT_ERROR(core.insert_node(std::move(deep_wrap)), kSerialization, too_deep);
    EXPECT_ERROR(core.insert_node(node_request("Claim", nested_arrays(200'000))), kSerialization,
                 too_deep);
    const Json retraction = Json::object(
        {{"record_kind", "retraction"}, {"new_status", "disputed"}, {"x", Json::array()}});
    WrappedVMK wrap = WrappedVMK::placeholder();
    wrap.kdf_params.emplace(nested_arrays(200'000));
    EXPECT_ERROR(core.record_retraction(target, "disputed", retraction, "d", wrap), kSerialization,
                 too_deep);
    EXPECT_ERROR(core.record_retraction_of_absent("elsewhere", "disputed", hostile, "d",
                                                  WrappedVMK::placeholder()),
                 kSerialization, too_deep);
  });
  // The bound: the stored wrap holds kdf_params one level down, and the whole
  // record reads back with the reader's limit of 128.
  auto at_limit = node_request("Claim", nested_arrays(128));
  at_limit.wrapped_vmk.kdf_params = nested_arrays(127);
  ASSERT_OK_AND_ASSIGN(const std::string id, core.insert_node(at_limit));
  const std::string stored_wrap =
      scalar(core, "SELECT CAST(vmk_wrapped AS TEXT) FROM envelopes WHERE node_id = '" + id + "'");
  EXPECT_OK(qm_base::parse_json(stored_wrap));
  auto one_deeper = node_request("Claim", Json::object());
  one_deeper.wrapped_vmk.kdf_params = nested_arrays(128);
  EXPECT_ERROR(core.insert_node(one_deeper), kSerialization, too_deep);
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes"), "2");
  EXPECT_EQ(scalar(core, "SELECT status FROM nodes WHERE node_id = '" + target + "'"), "active");
}

TEST_F(VaultStoreTest, QueriesListNewestFirstWithTheirFilters) {
  fixed_clock(core);
  clock_ms = 100;
  const std::string first = insert("Claim", Json::object({{"i", 1}}));
  clock_ms = 200;
  const std::string second = insert("Claim", Json::object({{"i", 2}}));
  const std::string third = insert("Signal", Json::object({{"i", 3}}));
  clock_ms = 300;
  auto other_ring = node_request("Claim", Json::object({{"i", 4}}));
  other_ring.ring = "R3";
  other_ring.source_kind = "PRIMORA";
  const std::string fourth = must(core.insert_node(other_ring));

  const auto ids = [](const std::vector<DecryptedNode>& nodes) {
    std::vector<std::string> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) out.push_back(n.node_id);
    return out;
  };
  EXPECT_EQ(ids(must(core.query_nodes({}))),
            (std::vector<std::string>{fourth, second, third, first}));

  NodeQuery limited;
  limited.limit = 2;
  EXPECT_EQ(ids(must(core.query_nodes(limited))), (std::vector<std::string>{fourth, second}));
  EXPECT_EQ(ids(must(core.get_recent_events(1))), (std::vector<std::string>{fourth}));
  limited.limit = UINT64_MAX;
  EXPECT_EQ(must(core.query_nodes(limited)).size(), 4u);

  NodeQuery between;
  between.created_between = std::pair<TimeMs, TimeMs>(100, 200);
  EXPECT_EQ(ids(must(core.query_nodes(between))), (std::vector<std::string>{second, third, first}));

  NodeQuery narrow;
  narrow.node_type = "Claim";
  narrow.ring = "R2";
  EXPECT_EQ(ids(must(core.query_nodes(narrow))), (std::vector<std::string>{second, first}));
  NodeQuery by_source;
  by_source.source_kind = "PRIMORA";
  by_source.node_class = "Artifact";
  EXPECT_EQ(ids(must(core.query_nodes(by_source))), (std::vector<std::string>{fourth}));

  ASSERT_TRUE(core.supersede_node(second, "superseded"));
  EXPECT_EQ(ids(must(core.query_nodes({}))), (std::vector<std::string>{fourth, third, first}));
  NodeQuery all;
  all.include_inactive = true;
  EXPECT_EQ(must(core.query_nodes(all)).size(), 4u);
  EXPECT_EQ((must(core.get_node(second)))->status, "superseded");
}

TEST_F(VaultStoreTest, SkippingListsHeadsWithoutOpeningSkippedTypes) {
  const std::string snapshot = insert("KgSnapshot", Json::object({{"big", "x"}}));
  const std::string claim = insert("Claim", Json::object());
  // A skipped row is never opened, so even a damaged one does not fail.
  exec(core, "UPDATE nodes SET payload_encrypted = x'00' WHERE node_id = '" + snapshot + "'");
  auto result = core.query_nodes_skipping({}, {"KgSnapshot"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->first.size(), 2u);
  ASSERT_EQ(result->second.size(), 1u);
  EXPECT_EQ(result->second[0].node_id, claim);
  auto heads = core.query_node_heads({});
  ASSERT_TRUE(heads);
  EXPECT_EQ(heads->size(), 2u);
}

TEST_F(VaultStoreTest, NodeHeadsCarryTheSealedLength) {
  const std::string id = insert("Claim", Json::object({{"a", "bc"}}));
  auto heads = core.query_node_heads({});
  ASSERT_TRUE(heads && heads->size() == 1);
  const NodeHead& head_row = (*heads)[0];
  EXPECT_EQ(head_row.node_id, id);
  EXPECT_EQ(head_row.node_type, "Claim");
  EXPECT_EQ(head_row.status, "active");
  EXPECT_EQ(head_row.payload_len, std::string(R"({"a":"bc"})").size() + 40);
}

TEST_F(VaultStoreTest, EdgesAndKeyedEdges) {
  const std::string a = insert("Claim", Json::object());
  const std::string b = insert("Claim", Json::object());
  const std::string e1 = edge(a, b, EdgeType::Revokes);
  const std::string e2 = edge(a, b, EdgeType::About);
  const std::string e3 = edge(a, b, EdgeType::Revokes);
  EXPECT_NE(e1, e3);

  auto into = core.edges_into(b, EdgeType::Revokes);
  ASSERT_TRUE(into);
  ASSERT_EQ(into->size(), 2u);
  EXPECT_EQ((*into)[0].edge_id, e3);
  EXPECT_EQ((*into)[1].edge_id, e1);
  EXPECT_EQ((*into)[0].edge_type, "revokes");
  EXPECT_EQ(must(core.edges_into(b, std::nullopt)).size(), 3u);
  auto from = core.edges_from(a);
  ASSERT_TRUE(from);
  EXPECT_EQ((*from)[0].edge_id, e3);
  EXPECT_EQ((*from)[1].edge_id, e2);
  EXPECT_TRUE(must(core.edges_from(b)).empty());

  InsertEdgeRequest keyed;
  keyed.from_node_id = a;
  keyed.to_node_id = b;
  keyed.edge_type = EdgeType::Indexes;
  keyed.weight = 0.5;
  keyed.confidence = 1.0;
  keyed.asserted_time = 42;
  EXPECT_EQ(core.insert_edge_keyed("edge-1", 77, keyed), true);
  keyed.weight = 9.0;
  EXPECT_EQ(core.insert_edge_keyed("edge-1", 78, keyed), false);
  const EdgeRecord stored = (must(core.edges_from(a)))[0];
  EXPECT_EQ(stored, (EdgeRecord{"edge-1", a, b, "indexes", 77, 42, 0.5, 1.0}));
  keyed.to_node_id = "missing";
  auto dangling = core.insert_edge_keyed("edge-2", 1, keyed);
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().kind, VaultError::Kind::Sqlite);
}

TEST_F(VaultStoreTest, TraversalIsBreadthFirstOverOutgoingEdges) {
  const std::string a = insert("Claim", Json::object({{"n", "a"}}));
  const std::string b = insert("Claim", Json::object({{"n", "b"}}));
  const std::string c = insert("Claim", Json::object({{"n", "c"}}));
  edge(a, b);
  edge(b, c);
  const auto node_ids = [](const VaultTraversal& t) {
    std::vector<std::string> out;
    for (const auto& n : t.nodes) out.push_back(n.node_id);
    return out;
  };
  auto depth0 = core.traverse_edges(a, 0);
  ASSERT_TRUE(depth0);
  EXPECT_EQ(node_ids(*depth0), (std::vector<std::string>{a}));
  EXPECT_TRUE(depth0->edges.empty());
  auto depth1 = core.traverse_edges(a, 1);
  EXPECT_EQ(node_ids(*depth1), (std::vector<std::string>{a, b}));
  EXPECT_EQ(depth1->edges.size(), 1u);
  auto depth2 = core.traverse_edges(a, 2);
  EXPECT_EQ(node_ids(*depth2), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(depth2->edges.size(), 2u);
  EXPECT_EQ(depth2->root_node_id, a);

  edge(c, a);  // cycle
  auto cycle = core.traverse_edges(a, 5);
  EXPECT_EQ(node_ids(*cycle), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(cycle->edges.size(), 3u);

  auto nowhere = core.traverse_edges("not-a-node", 3);
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->root_node_id, "not-a-node");
  EXPECT_TRUE(nowhere->nodes.empty());
  EXPECT_TRUE(nowhere->edges.empty());
}

TEST_F(VaultStoreTest, FileSpaceOfAFreshStore) {
  auto space = core.file_space();
  ASSERT_TRUE(space);
  EXPECT_GT(space->page_size, 0u);
  EXPECT_GT(space->page_count, 0u);
  EXPECT_EQ(space->freelist_count, 0u);
}

TEST_F(VaultStoreTest, ReopeningAFileKeepsEveryRecordAndTheHead) {
  const std::string path = dir.file("v.db");
  std::vector<std::pair<std::string, Json>> written;
  std::string head_before;
  {
    auto file = VaultCore::open(path, backend, key_of(3), "d");
    ASSERT_TRUE(file);
    for (int i = 0; i < 20; ++i) {
      Json payload = Json::object({{"i", i}, {"note", "r\xc3\xa9sum\xc3\xa9"}, {"v", i * 0.25}});
      auto id = file->insert_node(node_request("Claim", payload, "k" + std::to_string(i)));
      ASSERT_TRUE(id);
      written.emplace_back(*id, payload);
    }
    head_before = must(file->status()).local_head_hash;
  }
  auto reopened = VaultCore::open(path, backend, key_of(3), "d");
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->validate_vmk());
  EXPECT_EQ(must(reopened->status()).local_head_hash, head_before);
  EXPECT_EQ(must(reopened->status()).node_count, 20);
  for (const auto& [id, payload] : written) {
    auto node = reopened->get_node(id);
    ASSERT_TRUE(node && *node);
    EXPECT_EQ((*node)->payload, payload);
  }
  EXPECT_EQ((must(reopened->get_node_by_dedup_key("k7")))->node_id, written[7].first);
}

TEST(IsDerivedNodeTypeTest, OnlyKgSnapshot) {
  EXPECT_TRUE(is_derived_node_type("KgSnapshot"));
  EXPECT_FALSE(is_derived_node_type("kgsnapshot"));
  EXPECT_FALSE(is_derived_node_type("KgSnapshots"));
  EXPECT_FALSE(is_derived_node_type(""));
}

}  // namespace
}  // namespace qm_vault_core::testing

namespace qm_vault_core::testing {
namespace {

TEST(VaultConcurrencyTest, ThreadsSharingOneHandleLoseNoWrite) {
  TempDir dir;
  auto core = VaultCore::open(dir.file("v.db"), std::make_shared<ChaChaVaultCryptoBackend>(),
                              key_of(1), "d");
  ASSERT_TRUE(core);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string key = std::to_string(t) + ":" + std::to_string(i);
        if (!core->insert_node(node_request("Claim", Json::object({{"k", key}}), key))) ++failures;
        if (!core->query_node_heads({})) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(must(core->status()).node_count, kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string key = std::to_string(t) + ":" + std::to_string(i);
      auto node = core->get_node_by_dedup_key(key);
      ASSERT_TRUE(node && *node) << key;
      EXPECT_EQ((*node)->payload.at("k"), key);
    }
  }
}

}  // namespace
}  // namespace qm_vault_core::testing
