// The Direct3D 12 raytracing path on vkd3d over lavapipe. vkd3d has no raytracing, so the
// test hands the device raytracing interfaces of its own: they record what the back end gives
// the API (state-object subobjects, prebuild inputs, builds, dispatches) and answer with fake
// shader identifiers and sizes. Root signatures, buffers and descriptor heaps are vkd3d's.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderer/rhi/d3d12/d3d12_interface.h"
#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/text_conversion.h"
#include "tests/renderer/rhi/d3d12_test_support.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

namespace {
namespace d3d12_raytracing_test {

using namespace Vexel;

// A null name becomes "-", which makes an absent import visible in the described lines.
std::string text(D3D12ExportName name) { return name != nullptr ? utf16ToUtf8(std::u16string(name)) : "-"; }

// A GUID is 16 bytes without padding, so comparing the bytes compares the values.
bool sameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// A shader identifier derived from the export's name.
std::array<uint8_t, 32> identifierOf(const std::string &name) {
    std::array<uint8_t, 32> bytes = {};
    const uint64_t hash = fnv1a64(name);
    // The eight hash bytes repeat four times, and the exclusive or with the index makes the
    // repeats differ: byte 8 is byte 0 with 8 flipped in. A record copied from the wrong place
    // within an identifier therefore does not compare equal.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(hash >> (8 * (i % 8))) ^ uint8_t(i);
    return bytes;
}

// Stands in for the API's state object: a real reference count, and identifiers for the names in
// its description. It raises a counter while it lives, which is how the tests find references that
// are not given back.
class FakeStateObject final : public ID3D12StateObject {
public:
    // The second interface of the same object. It forwards its reference count to the owner, so a
    // caller that holds only the properties still keeps the identifiers alive.
    struct Properties final : public ID3D12StateObjectProperties {
        FakeStateObject *owner = nullptr;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
            return owner->QueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Release(); }
        // The pointer leads into a map node. Nodes do not move when others are added, so it stays
        // good for as long as the owner lives; an unknown name gives null.
        void *STDMETHODCALLTYPE GetShaderIdentifier(D3D12ExportName name) override {
            auto found = owner->identifiers.find(text(name));
            return found != owner->identifiers.end() ? found->second.data() : nullptr;
        }
    };

    FakeStateObject(const D3D12_STATE_OBJECT_DESC &desc, const FakeStateObject *grownFrom, bool propertiesMissing,
                    std::atomic<int> *live)
        : propertiesMissing(propertiesMissing), live(live) {
        properties.owner = this;
        // An extended object starts with the identifiers of the one it grew from and then adds its
        // own, so both old and new names can be looked up in it.
        if (grownFrom != nullptr) identifiers = grownFrom->identifiers;
        for (UINT i = 0; i < desc.NumSubobjects; i++) {
            const D3D12_STATE_SUBOBJECT &subobject = desc.pSubobjects[i];
            if (subobject.Type == D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY) {
                const auto *library = static_cast<const D3D12_DXIL_LIBRARY_DESC *>(subobject.pDesc);
                for (UINT e = 0; e < library->NumExports; e++) {
                    const std::string name = text(library->pExports[e].ExportToRename);
                    identifiers[name] = identifierOf(name);
                }
            } else if (subobject.Type == D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP) {
                const std::string name = text(static_cast<const D3D12_HIT_GROUP_DESC *>(subobject.pDesc)->HitGroupExport);
                identifiers[name] = identifierOf(name);
            }
        }
        // Paired with the destructor. The counter belongs to the fake API, so a state object has
        // to be released before the device that owns that API goes away.
        ++*live;
    }
    ~FakeStateObject() { --*live; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        // With propertiesMissing set this falls through to E_NOINTERFACE, which produces the "no
        // properties" failure after a successful creation.
        if (sameGuid(riid, IID_ID3D12StateObjectProperties) && !propertiesMissing) {
            AddRef();
            *object = static_cast<ID3D12StateObjectProperties *>(&properties);
            return S_OK;
        }
        if (sameGuid(riid, IID_ID3D12StateObject)) {
            AddRef();
            *object = static_cast<ID3D12StateObject *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, since the member no longer exists after the delete.
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

    Properties properties;
    std::map<std::string, std::array<uint8_t, 32>> identifiers;
    bool propertiesMissing;
    std::atomic<int> *live;
    // Starts at 1, the reference handed to whoever created the object.
    std::atomic<ULONG> references{1};
};

// Interfaces the fake API owns: reference counts are not kept.
template <typename Interface> class Unowned : public Interface {
public:
    // The fake API holds these interfaces as members or in its map, so their lifetime is its own.
    // AddRef and Release answer 1 and free nothing, and no other interface can be reached through
    // them.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// One line per subobject; root signatures are named by the labels the test gives.
std::vector<std::string> describe(const D3D12_STATE_OBJECT_DESC &desc,
                                  const std::map<const void *, std::string> &labels) {
    std::vector<std::string> lines;
    // A signature the test did not label prints as "?", so an unexpected one shows up in the
    // comparison instead of being dropped.
    auto label = [&labels](const void *signature) {
        auto found = labels.find(signature);
        return found != labels.end() ? found->second : std::string("?");
    };
    lines.push_back(desc.Type == D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE ? "raytracing pipeline" : "other");
    for (UINT i = 0; i < desc.NumSubobjects; i++) {
        const D3D12_STATE_SUBOBJECT &subobject = desc.pSubobjects[i];
        std::string line;
        switch (subobject.Type) {
        case D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY: {
            const auto *library = static_cast<const D3D12_DXIL_LIBRARY_DESC *>(subobject.pDesc);
            // The byte count of the library, then Name<-ExportToRename/Flags for each export, as
            // in "library 7 RayGen<-RayGen/0".
            line = "library " + std::to_string(library->DXILLibrary.BytecodeLength);
            for (UINT e = 0; e < library->NumExports; e++) {
                const D3D12_EXPORT_DESC &entry = library->pExports[e];
                line += " " + text(entry.Name) + "<-" + text(entry.ExportToRename) + "/" + std::to_string(entry.Flags);
            }
            break;
        }
        case D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP: {
            const auto *group = static_cast<const D3D12_HIT_GROUP_DESC *>(subobject.pDesc);
            line = "hit group " + text(group->HitGroupExport) +
                   (group->Type == D3D12_HIT_GROUP_TYPE_TRIANGLES ? " triangles" : " procedural") +
                   " any=" + text(group->AnyHitShaderImport) + " closest=" + text(group->ClosestHitShaderImport) +
                   " intersection=" + text(group->IntersectionShaderImport);
            break;
        }
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG: {
            const auto *config = static_cast<const D3D12_RAYTRACING_SHADER_CONFIG *>(subobject.pDesc);
            line = "shader config " + std::to_string(config->MaxPayloadSizeInBytes) + " " +
                   std::to_string(config->MaxAttributeSizeInBytes);
            break;
        }
        case D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION: {
            const auto *association = static_cast<const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION *>(subobject.pDesc);
            line = "association of #" + std::to_string(association->pSubobjectToAssociate - desc.pSubobjects);
            for (UINT e = 0; e < association->NumExports; e++) line += " " + text(association->pExports[e]);
            break;
        }
        case D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE:
            // pDesc leads to a small struct that holds the signature pointer; the labels are keyed
            // by that inner pointer.
            line = "local " +
                   label(static_cast<const D3D12_LOCAL_ROOT_SIGNATURE *>(subobject.pDesc)->pLocalRootSignature);
            break;
        case D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE:
            line = "global " +
                   label(static_cast<const D3D12_GLOBAL_ROOT_SIGNATURE *>(subobject.pDesc)->pGlobalRootSignature);
            break;
        case D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG:
            line = "object config " +
                   std::to_string(static_cast<const D3D12_STATE_OBJECT_CONFIG *>(subobject.pDesc)->Flags);
            break;
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG:
            line = "pipeline config " + std::to_string(static_cast<const D3D12_RAYTRACING_PIPELINE_CONFIG *>(
                                                           subobject.pDesc)->MaxTraceRecursionDepth);
            break;
        // Any other kind still gets a line, so an extra subobject breaks the comparison and keeps
        // the positions of the later ones right.
        default: line = "unexpected " + std::to_string(subobject.Type); break;
        }
        lines.push_back(line);
    }
    return lines;
}

// The inputs are a shallow copy whose geometry pointer may not outlive the call, so the array is
// copied beside them. For a top level it stays empty, because there the same union holds a GPU
// address and not a pointer.
struct RecordedInputs {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries; // bottom level: a copy of the array
};

// Answers for the raytracing interfaces and records what reaches them. Data flows one way in each
// direction: the test sets results and sizes before a call, the back end calls through device,
// additions or commands, and the test then reads the recorded calls, descriptions, builds and
// dispatches. The device owns the object; the fixture keeps a plain pointer to it.
class FakeRaytracingApi final : public D3D12RaytracingApi {
public:
    class Device5 final : public Unowned<ID3D12Device5> {
    public:
        explicit Device5(FakeRaytracingApi *api) : api(api) {}
        HRESULT STDMETHODCALLTYPE CreateStateObject(const D3D12_STATE_OBJECT_DESC *desc, REFIID riid,
                                                    void **stateObject) override {
            // The call and its description are recorded before the chosen result is looked at, so
            // a failing call leaves its trace too. The description becomes text at once because
            // its arrays belong to the caller.
            api->calls.push_back("CreateStateObject");
            api->lastDescription = describe(*desc, api->labels);
            EXPECT_TRUE(sameGuid(riid, IID_ID3D12StateObject));
            // A failure leaves the output pointer as the caller set it.
            if (FAILED(api->createResult)) return api->createResult;
            *stateObject = static_cast<ID3D12StateObject *>(
                new FakeStateObject(*desc, nullptr, api->propertiesMissing, &api->liveStateObjects));
            return S_OK;
        }
        void STDMETHODCALLTYPE GetRaytracingAccelerationStructurePrebuildInfo(
            const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS *desc,
            D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO *info) override {
            RecordedInputs recorded;
            recorded.inputs = *desc;
            // Only a bottom level has a CPU array to copy; reading NumDescs entries for a top
            // level would treat a GPU address as a pointer.
            if (desc->Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
                recorded.geometries.assign(desc->pGeometryDescs, desc->pGeometryDescs + desc->NumDescs);
            }
            api->prebuilds.push_back(recorded);
            *info = api->prebuildSizes;
        }
        FakeRaytracingApi *api;
    };

    class Device7 final : public Unowned<ID3D12Device7> {
    public:
        explicit Device7(FakeRaytracingApi *api) : api(api) {}
        // Works like CreateStateObject, but the new object also inherits the identifiers of
        // grownFrom. The cast holds because state objects in these tests come from this fake
        // alone. lastGrownFrom keeps the bare pointer for comparison and takes no reference.
        HRESULT STDMETHODCALLTYPE AddToStateObject(const D3D12_STATE_OBJECT_DESC *addition,
                                                   ID3D12StateObject *grownFrom, REFIID riid,
                                                   void **newStateObject) override {
            api->calls.push_back("AddToStateObject");
            api->lastDescription = describe(*addition, api->labels);
            api->lastGrownFrom = grownFrom;
            EXPECT_TRUE(sameGuid(riid, IID_ID3D12StateObject));
            if (FAILED(api->addResult)) return api->addResult;
            *newStateObject = static_cast<ID3D12StateObject *>(
                new FakeStateObject(*addition, static_cast<FakeStateObject *>(grownFrom), false,
                                    &api->liveStateObjects));
            return S_OK;
        }
        FakeRaytracingApi *api;
    };

    // Keeps the raytracing commands of one command list in call order. The descriptions are
    // copied, but pointers inside them still lead to the caller's data.
    class List4 final : public Unowned<ID3D12GraphicsCommandList4> {
    public:
        void STDMETHODCALLTYPE SetPipelineState1(ID3D12StateObject *stateObject) override {
            pipelines.push_back(stateObject);
        }
        void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(
            const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC *desc, UINT postbuildCount,
            const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC *postbuild) override {
            // The back end is expected to ask for no information after a build, so a request for
            // it fails the test.
            EXPECT_EQ(postbuildCount, 0u);
            EXPECT_EQ(postbuild, nullptr);
            builds.push_back(*desc);
        }
        void STDMETHODCALLTYPE DispatchRays(const D3D12_DISPATCH_RAYS_DESC *desc) override {
            dispatches.push_back(*desc);
        }
        std::vector<ID3D12StateObject *> pipelines;
        std::vector<D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC> builds;
        std::vector<D3D12_DISPATCH_RAYS_DESC> dispatches;
    };

    FakeRaytracingApi(D3D12_RAYTRACING_TIER tier, std::atomic<int> *live)
        : liveStateObjectsOut(live), tier_(tier), device5_(this), device7_(this) {}
    // Runs when the device is destroyed. State objects still alive at that moment are added to a
    // counter in the fixture, which outlives this object.
    ~FakeRaytracingApi() override { *liveStateObjectsOut += liveStateObjects.load(); }

    D3D12_RAYTRACING_TIER tier() override { return tier_; }
    ID3D12Device5 *device() override { return &device5_; }
    // Below tier 1.1 there is no interface for additions, and the caller has to cope with null;
    // the "no additions" case rests on this.
    ID3D12Device7 *additions() override { return tier_ >= D3D12RaytracingTier_1_1 ? &device7_ : nullptr; }
    ID3D12GraphicsCommandList4 *commands(D3D12ListApi *list) override {
        // The first request for a list creates its recorder and later ones get the same. The map
        // holds pointers, so a recorder keeps its address while others are added.
        std::unique_ptr<List4> &fake = lists[list];
        if (fake == nullptr) fake = std::make_unique<List4>();
        return fake.get();
    }
    List4 *listOf(const RenderCommandList &list) {
        // at throws if the back end never asked for the raytracing commands of this list, so a
        // test cannot read an empty recorder by mistake.
        return lists.at(static_cast<const D3D12CommandList &>(list).list).get();
    }

    std::vector<std::string> calls;
    std::vector<std::string> lastDescription;
    ID3D12StateObject *lastGrownFrom = nullptr;
    // Root signature pointers and the names that describe prints for them; fill it before creating
    // a pipeline, since the description is made during that call.
    std::map<const void *, std::string> labels;
    HRESULT createResult = S_OK;
    HRESULT addResult = S_OK;
    bool propertiesMissing = false;
    std::vector<RecordedInputs> prebuilds;
    // Result size, scratch size and update scratch size, in that order, returned for any prebuild
    // request whatever its inputs. Tests set it before each call whose sizes they check.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuildSizes = {1, 1, 0};
    std::atomic<int> liveStateObjects{0};
    std::atomic<int> *liveStateObjectsOut;

private:
    D3D12_RAYTRACING_TIER tier_;
    Device5 device5_;
    Device7 device7_;
    std::map<D3D12ListApi *, std::unique_ptr<List4>> lists;
};

// Creates devices on demand, since each test picks its tier, and records command lists against the
// fake. Pipelines live in the tests and must be gone before the device, because their state
// objects count themselves in the fake API that the device owns.
class D3D12Raytracing : public ::testing::Test {
protected:
    void SetUp() override { d3d12test::pinLavapipe(); }

    // A device over vkd3d that reports `tier` through the fake interfaces.
    void makeDevice(D3D12_RAYTRACING_TIER tier) {
        d3d12test::TestLayer *layer = nullptr;
        renderInterface = d3d12test::createTestInterface(&layer);
        ASSERT_NE(renderInterface, nullptr);
        // Must be set before createDevice, which is where the device gets its raytracing
        // interfaces.
        layer->raytracingApiFactory = [this, tier](D3D12DeviceApi *) {
            auto api = std::make_unique<FakeRaytracingApi>(tier, &liveStateObjectsAtEnd);
            // Taken before ownership moves to the device, so it is good only while that device
            // exists.
            fake = api.get();
            return api;
        };
        std::unique_ptr<RenderDevice> made = renderInterface->createDevice();
        ASSERT_NE(made, nullptr);
        device.reset(static_cast<D3D12Device *>(made.release()));
        // Without raytracing there are no empty layouts to label and the fake must not be touched.
        if (device->raytracing == nullptr) return;
        fake->labels[device->rtDummyGlobalPipelineLayout->rootSignature] = "empty global";
        fake->labels[device->rtDummyLocalPipelineLayout->rootSignature] = "empty local";
    }

    std::unique_ptr<RenderPipelineLayout> makeLayout(const RenderPipelineLayoutDesc &desc, const char *label) {
        std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout(desc);
        // Labels the root signature right away, so a pipeline created with this layout prints the
        // name and not "?".
        fake->labels[static_cast<D3D12PipelineLayout *>(layout.get())->rootSignature] = label;
        return layout;
    }

    // Records `commands` on a new direct list; the fake raytracing commands it reached.
    FakeRaytracingApi::List4 &record(const std::function<void(RenderCommandList &)> &commands) {
        if (queue == nullptr) queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        // The list is kept until TearDown. While it lives no other list can have its address,
        // which is the key of its recorder in the fake.
        lists.push_back(queue->createCommandList(RenderCommandListType::DIRECT));
        RenderCommandList &list = *lists.back();
        list.begin();
        commands(list);
        list.end();
        return *fake->listOf(list);
    }

    void TearDown() override {
        lists.clear();
        queue.reset();
        device.reset();
        renderInterface.reset();
        // Comes after the device is reset, because the fake adds its count on destruction. Counts
        // from several devices add up, and none is negative, so 0 means that none of them left a
        // state object behind.
        EXPECT_EQ(liveStateObjectsAtEnd, 0) << "every state object is released";
    }

    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<D3D12Device> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::vector<std::unique_ptr<RenderCommandList>> lists;
    FakeRaytracingApi *fake = nullptr;
    std::atomic<int> liveStateObjectsAtEnd{0};
};

// The empty global and local layouts are expected exactly when raytracing is available, and
// updating a state object only from tier 1.1 on.
TEST_F(D3D12Raytracing, CapabilitiesFollowTheRaytracingTier) {
    struct Case {
        int tier;
        bool raytracing, stateUpdate;
    } cases[] = {{D3D12_RAYTRACING_TIER_NOT_SUPPORTED, false, false},
                 {D3D12_RAYTRACING_TIER_1_0, true, false},
                 {D3D12RaytracingTier_1_1, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tier);
        makeDevice(D3D12_RAYTRACING_TIER(c.tier));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getCapabilities().raytracing, c.raytracing);
        EXPECT_EQ(device->getCapabilities().raytracingStateUpdate, c.stateUpdate);
        EXPECT_EQ(device->raytracing != nullptr, c.raytracing);
        EXPECT_EQ(device->rtDummyGlobalPipelineLayout != nullptr, c.raytracing);
        EXPECT_EQ(device->rtDummyLocalPipelineLayout != nullptr, c.raytracing);
        // The next makeDevice replaces the interface, so the device goes first, while the
        // interface it came from still exists.
        device.reset();
    }
}

// One library (ray generation, a renamed miss, a closest hit) and one hit group over the
// closest hit: the subobjects in order, the program names without the hit group's import,
// and the identifiers fetched in program order.
TEST_F(D3D12Raytracing, PipelineStateObjectAndPrograms) {
    makeDevice(D3D12_RAYTRACING_TIER_1_0);
    // The fake never parses these bytes; just their number shows, as the 7 in "library 7".
    const uint8_t dxil[7] = {1, 2, 3, 4, 5, 6, 7};
    std::unique_ptr<RenderShader> shader = device->createShader(dxil, sizeof(dxil), nullptr, RenderShaderFormat::DXIL);
    const RenderPushConstantRange constants = {0, 0, 0, 16, RenderShaderStageFlags::NONE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &constants;
    layoutDesc.pushConstantRangesCount = 1;
    // A local layout reaches the state object as a local root signature, and the global slot is
    // filled with the empty layout instead.
    layoutDesc.isLocal = true;
    std::unique_ptr<RenderPipelineLayout> layout = makeLayout(layoutDesc, "layout");

    using Type = RenderRaytracingPipelineLibrarySymbolType;
    // Import name, type and export name. Without a third name the symbol keeps its first one; the
    // miss shader goes by "Miss" afterwards.
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"RayGen", Type::RAYGEN, nullptr},
        {"MissMain", Type::MISS, "Miss"},
        {"ClosestHit", Type::CLOSEST_HIT, nullptr},
    };
    const RenderRaytracingPipelineLibrary library = {shader.get(), symbols, 3};
    const RenderRaytracingPipelineHitGroup hitGroup = {"HitGroup", "ClosestHit", nullptr, nullptr};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = &hitGroup;
    desc.hitGroupsCount = 1;
    desc.pipelineLayout = layout.get();
    desc.maxPayloadSize = 16;
    desc.maxAttributeSize = 8;
    desc.maxRecursionDepth = 2;

    vulkantest::ReportedLines lines;
    lines.install();
    std::unique_ptr<RenderPipeline> pipeline = device->createRaytracingPipeline(desc, nullptr);
    EXPECT_EQ(lines.take(), std::vector<std::string>{});
    ASSERT_TRUE(pipeline->isValid());
    EXPECT_EQ(fake->calls, std::vector<std::string>{"CreateStateObject"});
    // The numbers after # count subobjects from 0: #2 is the shader config and #4 the local
    // layout. The config is tied to the hit group by its name, while the layout is tied to the
    // closest hit shader itself. The object config is 0 because no state update was asked for.
    const std::vector<std::string> expected = {
        "raytracing pipeline",
        "library 7 RayGen<-RayGen/0 MissMain<-Miss/0 ClosestHit<-ClosestHit/0",
        "hit group HitGroup triangles any=- closest=ClosestHit intersection=-",
        "shader config 16 8",
        "association of #2 RayGen Miss HitGroup",
        "local layout",
        "association of #4 RayGen Miss ClosestHit",
        "global empty global",
        "local empty local",
        "object config 0",
        "pipeline config 2",
    };
    EXPECT_EQ(fake->lastDescription, expected);

    // The closest hit shader is reached through its hit group and is no program of its own, so it
    // takes no index and HitGroup follows Miss as 2. The miss shader is found by its export name
    // and not by "MissMain".
    const std::pair<const char *, uint32_t> programs[] = {
        {"RayGen", 0}, {"Miss", 1}, {"HitGroup", 2},
        {"MissMain", RaytracingProgramNotFound}, {"ClosestHit", RaytracingProgramNotFound}, {"", RaytracingProgramNotFound}};
    for (const auto &[name, index] : programs) EXPECT_EQ(pipeline->getProgram(name).programIndex, index) << name;
    const auto *d3dPipeline = static_cast<const D3D12RaytracingPipeline *>(pipeline.get());
    ASSERT_EQ(d3dPipeline->programShaderIdentifiers.size(), 3u);
    const char *order[] = {"RayGen", "Miss", "HitGroup"};
    // The identifiers must follow the program indices, because binding tables pick them by index.
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(std::memcmp(d3dPipeline->programShaderIdentifiers[i], identifierOf(order[i]).data(), 32), 0) << i;
    }

    // Binding it sets the state object on the list's raytracing commands.
    const auto &pipelines = record([&](RenderCommandList &list) { list.setPipeline(pipeline.get()); }).pipelines;
    // Exactly one entry, so binding the pipeline makes one call with its own state object.
    EXPECT_EQ(pipelines, std::vector<ID3D12StateObject *>{d3dPipeline->stateObject});
}

// State update, and every failure: the message and a pipeline without programs.
TEST_F(D3D12Raytracing, StateUpdateAndFailures) {
    // The two libraries share no name, so a lookup tells which of them a pipeline took its
    // programs from.
    const RenderRaytracingPipelineLibrarySymbol first[] = {{"RayGen", RenderRaytracingPipelineLibrarySymbolType::RAYGEN}};
    const RenderRaytracingPipelineLibrarySymbol second[] = {{"Shadow", RenderRaytracingPipelineLibrarySymbolType::MISS}};
    const uint8_t dxil[4] = {9, 9, 9, 9};

    // The results and the missing properties apply to the second pipeline alone; the first one has
    // to succeed in every case.
    struct Case {
        const char *name;
        int tier;
        bool stateUpdate;
        HRESULT createResult, addResult;
        bool propertiesMissing;
        // Null when the back end must fail before it reaches the API, as it does without the
        // additions interface.
        const char *call;     // the API call the second pipeline makes
        const char *message;  // empty when it succeeds
    } cases[] = {
        {"extends", D3D12RaytracingTier_1_1, true, S_OK, S_OK, false, "AddToStateObject", ""},
        {"no update asked", D3D12RaytracingTier_1_1, false, S_OK, S_OK, false, "CreateStateObject", ""},
        {"create fails", D3D12RaytracingTier_1_1, false, E_OUTOFMEMORY, S_OK, false, "CreateStateObject",
         "CreateStateObject failed with error code 0x8007000E."},
        {"add fails", D3D12RaytracingTier_1_1, true, S_OK, E_INVALIDARG, false, "AddToStateObject",
         "AddToStateObject failed with error code 0x80070057."},
        {"no additions", D3D12_RAYTRACING_TIER_1_0, true, S_OK, S_OK, false, nullptr,
         "AddToStateObject failed with error code 0x80004002."},
        {"no properties", D3D12RaytracingTier_1_1, false, S_OK, S_OK, true, "CreateStateObject",
         "QueryInterface failed with error code 0x80004002."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new device brings a new fake with its default results, so no case inherits the failure
        // of the one before.
        makeDevice(D3D12_RAYTRACING_TIER(c.tier));
        std::unique_ptr<RenderShader> shader = device->createShader(dxil, 4, nullptr, RenderShaderFormat::DXIL);
        RenderRaytracingPipelineLibrary library = {shader.get(), first, 1};
        RenderRaytracingPipelineDesc desc;
        desc.libraries = &library;
        desc.librariesCount = 1;
        desc.stateUpdateEnabled = c.stateUpdate;
        std::unique_ptr<RenderPipeline> base = device->createRaytracingPipeline(desc, nullptr);
        ASSERT_TRUE(base->isValid());
        EXPECT_EQ(fake->lastDescription[8], c.stateUpdate ? "object config 4" : "object config 0");

        // Clears the call of the base pipeline, and the failures are switched on only now that the
        // base exists.
        fake->calls.clear();
        fake->createResult = c.createResult;
        fake->addResult = c.addResult;
        fake->propertiesMissing = c.propertiesMissing;
        // desc points at library, so the second pipeline sees the new symbols without a change to
        // desc.
        library.symbols = second;
        vulkantest::ReportedLines lines;
        lines.install();
        // The base is passed in every case. Without stateUpdateEnabled it is ignored and a whole
        // new object is created.
        std::unique_ptr<RenderPipeline> grown = device->createRaytracingPipeline(desc, base.get());
        const std::vector<std::string> reported = lines.take();
        EXPECT_EQ(fake->calls, c.call != nullptr ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        if (*c.message == 0) {
            EXPECT_EQ(reported, std::vector<std::string>{});
            ASSERT_TRUE(grown->isValid());
            // Indices start from 0 again in the extended pipeline and names of the base are not
            // found in it, although its state object also holds their identifiers.
            EXPECT_EQ(grown->getProgram("Shadow").programIndex, 0u);
            EXPECT_EQ(grown->getProgram("RayGen").programIndex, RaytracingProgramNotFound);
            if (std::string(c.call) == "AddToStateObject") {
                EXPECT_EQ(fake->lastGrownFrom, static_cast<const D3D12RaytracingPipeline *>(base.get())->stateObject);
            }
        } else {
            EXPECT_EQ(reported, std::vector<std::string>{c.message});
            // A failure returns an object that is not valid, not null, and looking up a program in
            // it is still allowed.
            EXPECT_FALSE(grown->isValid());
            EXPECT_EQ(grown->getProgram("Shadow").programIndex, RaytracingProgramNotFound);
        }
        // Both pipelines go before the device; otherwise their state objects would be counted as
        // alive and would later write to a counter that is gone.
        grown.reset();
        base.reset();
        device.reset();
    }
}

// A layout of 5 root parameters (push constants, then the view and sampler tables of two sets)
// gives records of 128 bytes; the given set's tables land in the arguments, the missing set's
// stay 0; an empty miss group has offset, size and stride 0 and dispatches from address 0.
TEST_F(D3D12Raytracing, ShaderBindingTableAndDispatch) {
    makeDevice(D3D12_RAYTRACING_TIER_1_0);
    const uint8_t dxil[4] = {1, 1, 1, 1};
    std::unique_ptr<RenderShader> shader = device->createShader(dxil, 4, nullptr, RenderShaderFormat::DXIL);
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 2, 0},
        {RenderDescriptorRangeType::SAMPLER, 1, 0},
    };
    const RenderDescriptorSetDesc setDesc = {ranges, 2};
    const RenderDescriptorSetDesc setDescs[] = {setDesc, setDesc};
    const RenderPushConstantRange constants = {0, 2, 0, 8, RenderShaderStageFlags::NONE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &constants;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = setDescs;
    layoutDesc.descriptorSetDescsCount = 2;
    layoutDesc.isLocal = true;
    std::unique_ptr<RenderPipelineLayout> layout = makeLayout(layoutDesc, "layout");
    const auto *d3dLayout = static_cast<const D3D12PipelineLayout *>(layout.get());
    // One parameter for the push constants and two tables for each of two sets: 1 + 2 * 2 = 5.
    ASSERT_EQ(d3dLayout->rootCount, 5u);

    using Type = RenderRaytracingPipelineLibrarySymbolType;
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {{"RayGen", Type::RAYGEN}, {"Hit", Type::CLOSEST_HIT}};
    const RenderRaytracingPipelineLibrary library = {shader.get(), symbols, 2};
    const RenderRaytracingPipelineHitGroup hitGroup = {"HitGroup", "Hit"};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = &hitGroup;
    desc.hitGroupsCount = 1;
    desc.pipelineLayout = layout.get();
    std::unique_ptr<RenderPipeline> pipeline = device->createRaytracingPipeline(desc, nullptr);
    ASSERT_TRUE(pipeline->isValid());

    std::unique_ptr<RenderDescriptorSet> unusedSet = device->createDescriptorSet(setDesc); // moves set 0 off slot 0
    std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(setDesc);
    const auto *d3dSet = static_cast<const D3D12DescriptorSet *>(set.get());
    // The null entry is the missing second set.
    RenderDescriptorSet *sets[] = {set.get(), nullptr};

    const RenderPipelineProgram rayGen[] = {pipeline->getProgram("RayGen")};
    // The same program twice must still give two records, so the hit group table is 256 bytes
    // long.
    const RenderPipelineProgram hits[] = {pipeline->getProgram("HitGroup"), pipeline->getProgram("HitGroup")};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.hitGroup = {hits, 2};
    RenderShaderBindingTableInfo table;
    // Filled with values that are wrong for an empty group, so the zeros checked below prove that
    // the call writes them.
    table.groups.miss = {99, 99, 99, 0};
    vulkantest::ReportedLines lines;
    lines.install();
    device->setShaderBindingTableInfo(table, groups, pipeline.get(), sets, 2);
    EXPECT_EQ(lines.take(), std::vector<std::string>{});

    auto same = [](const RenderShaderBindingGroupInfo &info, uint64_t offset, uint64_t size, uint32_t stride) {
        return info.offset == offset && info.size == size && info.stride == stride && info.startIndex == 0;
    };
    // A record is 32 bytes of identifier and 5 arguments of 8, 72 in all, rounded up to 128. Ray
    // generation takes bytes 0 to 127, the empty miss group takes none, and the two hit records
    // take 128 to 383; the data is then padded from 384 to 512.
    EXPECT_TRUE(same(table.groups.rayGen, 0, 128, 128));
    EXPECT_TRUE(same(table.groups.miss, 0, 0, 0));
    EXPECT_TRUE(same(table.groups.hitGroup, 128, 256, 128));
    EXPECT_TRUE(same(table.groups.callable, 0, 0, 0));
    ASSERT_EQ(table.tableBufferData.size(), 512u);

    // Indexed by root parameter. Entry 0, the push constants, and entries 3 and 4, the tables of
    // the missing set, are expected to stay 0.
    uint64_t arguments[5] = {};
    arguments[d3dLayout->setViewRootIndices[0]] = device->viewHeapAllocator->getGPUHandleAt(d3dSet->views.base).ptr;
    arguments[d3dLayout->setSamplerRootIndices[0]] =
        device->samplerHeapAllocator->getGPUHandleAt(d3dSet->samplers.base).ptr;
    EXPECT_EQ(d3dLayout->setViewRootIndices[0], 1u);
    EXPECT_EQ(d3dLayout->setSamplerRootIndices[0], 2u);
    // Were the handles 0, the comparison below could not tell a written argument from one left
    // out.
    EXPECT_NE(arguments[1], 0u);
    EXPECT_NE(arguments[2], 0u);
    const std::pair<uint64_t, const char *> records[] = {{0, "RayGen"}, {128, "HitGroup"}, {256, "HitGroup"}};
    for (const auto &[offset, name] : records) {
        SCOPED_TRACE(offset);
        const uint8_t *record = table.tableBufferData.data() + offset;
        EXPECT_EQ(std::memcmp(record, identifierOf(name).data(), 32), 0);
        EXPECT_EQ(std::memcmp(record + 32, arguments, sizeof(arguments)), 0);
        // The 56 bytes between the arguments and the end of the record must be zero.
        for (size_t i = 32 + sizeof(arguments); i < 128; i++) ASSERT_EQ(record[i], 0) << i;
    }
    for (size_t i = 384; i < 512; i++) ASSERT_EQ(table.tableBufferData[i], 0) << i;

    // The dispatch: addresses from the table buffer's address plus the reference's offset.
    RenderBufferDesc bufferDesc;
    bufferDesc.size = 4096;
    bufferDesc.heapType = RenderHeapType::DEFAULT;
    bufferDesc.flags = RenderBufferFlags::SHADER_BINDING_TABLE;
    std::unique_ptr<RenderBuffer> tableBuffer = device->createBuffer(bufferDesc);
    ASSERT_TRUE(tableBuffer->isValid());
    // The 256 is the offset of the table reference passed to traceRays. The buffer is never
    // filled, since the fake records addresses and reads nothing.
    const uint64_t base = static_cast<D3D12Buffer *>(tableBuffer.get())->resource->GetGPUVirtualAddress() + 256;
    // Moves the start of the hit group table on by one stride: base + 128 for the group's offset,
    // + 128 for the index. The size in the dispatch stays 256.
    table.groups.hitGroup.startIndex = 1;
    const auto &dispatches = record([&](RenderCommandList &list) {
                                 list.traceRays(640, 360, 1, {tableBuffer.get(), 256}, table.groups);
                             }).dispatches;
    ASSERT_EQ(dispatches.size(), 1u);
    const D3D12_DISPATCH_RAYS_DESC &dispatch = dispatches[0];
    EXPECT_EQ(dispatch.RayGenerationShaderRecord.StartAddress, base);
    EXPECT_EQ(dispatch.RayGenerationShaderRecord.SizeInBytes, 128u);
    EXPECT_EQ(dispatch.MissShaderTable.StartAddress, 0u);
    EXPECT_EQ(dispatch.MissShaderTable.SizeInBytes, 0u);
    EXPECT_EQ(dispatch.MissShaderTable.StrideInBytes, 0u);
    EXPECT_EQ(dispatch.HitGroupTable.StartAddress, base + 128 + 128);
    EXPECT_EQ(dispatch.HitGroupTable.SizeInBytes, 256u);
    EXPECT_EQ(dispatch.HitGroupTable.StrideInBytes, 128u);
    EXPECT_EQ(dispatch.CallableShaderTable.StartAddress, 0u);
    EXPECT_EQ(dispatch.Width, 640u);
    EXPECT_EQ(dispatch.Height, 360u);
    EXPECT_EQ(dispatch.Depth, 1u);

    // A program the pipeline lacks leaves its record zero and says so.
    const RenderPipelineProgram unknown[] = {{7}};
    groups.rayGen = {unknown, 1};
    lines.install();
    // Reuses the table that already holds a ray generation record, so the zeros below show that
    // old contents do not survive.
    device->setShaderBindingTableInfo(table, groups, pipeline.get(), sets, 2);
    EXPECT_EQ(lines.take(), std::vector<std::string>{UnknownRaytracingProgramMessage});
    for (size_t i = 0; i < 128; i++) ASSERT_EQ(table.tableBufferData[i], 0) << i;
}

// Two meshes (indexed and not) and three instances: the descriptions, the prebuild inputs, the
// sizes rounded to 256, and the build commands made from the infos.
TEST_F(D3D12Raytracing, AccelerationStructureInfosAndBuilds) {
    makeDevice(D3D12_RAYTRACING_TIER_1_0);
    RenderBufferDesc bufferDesc;
    bufferDesc.size = 1 << 16;
    bufferDesc.heapType = RenderHeapType::DEFAULT;
    // One buffer serves as index, vertex, scratch and instance memory at different offsets, which
    // is why it needs both flags.
    bufferDesc.flags = RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT | RenderBufferFlags::STORAGE;
    std::unique_ptr<RenderBuffer> geometry = device->createBuffer(bufferDesc);
    bufferDesc.flags = RenderBufferFlags::ACCELERATION_STRUCTURE;
    std::unique_ptr<RenderBuffer> structures = device->createBuffer(bufferDesc);
    ASSERT_TRUE(geometry->isValid());
    ASSERT_TRUE(structures->isValid());
    const uint64_t geometryAddress = static_cast<D3D12Buffer *>(geometry.get())->resource->GetGPUVirtualAddress();
    const uint64_t structureAddress = static_cast<D3D12Buffer *>(structures.get())->resource->GetGPUVirtualAddress();

    RenderBottomLevelASMesh meshes[2];
    meshes[0].indexBuffer = {geometry.get(), 16};
    meshes[0].indexFormat = RenderFormat::R32_UINT;
    meshes[0].indexCount = 300;
    meshes[0].vertexBuffer = {geometry.get(), 4096};
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].vertexCount = 120;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    meshes[1].vertexBuffer = {geometry.get(), 8192};
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 30;
    meshes[1].vertexStride = 16;
    // One byte over the alignment and one byte in total: 257 rounds up to 512 and 1 to 256.
    fake->prebuildSizes = {257, 1, 0};
    RenderBottomLevelASBuildInfo bottom;
    device->setBottomLevelASBuildInfo(bottom, meshes, 2, false, true);
    EXPECT_EQ(bottom.meshCount, 2u);
    // The indexed mesh counts by indices, 300 / 3 = 100, and the other by vertices, 30 / 3 = 10.
    EXPECT_EQ(bottom.primitiveCount, 110u);
    EXPECT_FALSE(bottom.preferFastBuild);
    EXPECT_TRUE(bottom.preferFastTrace);
    EXPECT_EQ(bottom.accelerationStructureSize, 512u);
    EXPECT_EQ(bottom.scratchSize, 256u);
    ASSERT_EQ(bottom.buildData.size(), 2 * sizeof(D3D12_RAYTRACING_GEOMETRY_DESC));
    D3D12_RAYTRACING_GEOMETRY_DESC descs[2];
    // buildData is a plain byte array, so the descriptions are copied out instead of being read in
    // place.
    std::memcpy(descs, bottom.buildData.data(), sizeof(descs));
    const struct {
        uint32_t flags;
        DXGI_FORMAT indexFormat;
        uint32_t indexCount, vertexCount;
        uint64_t indexAddress, vertexAddress, stride;
    } expected[] = {
        {D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION | D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE,
         DXGI_FORMAT_R32_UINT, 300, 120, geometryAddress + 16, geometryAddress + 4096, 12},
        {D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION, DXGI_FORMAT_UNKNOWN, 0, 30, 0,
         geometryAddress + 8192, 16},
    };
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC &triangles = descs[i].Triangles;
        EXPECT_EQ(descs[i].Type, D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES);
        EXPECT_EQ(uint32_t(descs[i].Flags), expected[i].flags);
        EXPECT_EQ(triangles.Transform3x4, 0u);
        EXPECT_EQ(triangles.IndexFormat, expected[i].indexFormat);
        EXPECT_EQ(triangles.VertexFormat, DXGI_FORMAT_R32G32B32_FLOAT);
        EXPECT_EQ(triangles.IndexCount, expected[i].indexCount);
        EXPECT_EQ(triangles.VertexCount, expected[i].vertexCount);
        EXPECT_EQ(triangles.IndexBuffer, expected[i].indexAddress);
        EXPECT_EQ(triangles.VertexBuffer.StartAddress, expected[i].vertexAddress);
        EXPECT_EQ(triangles.VertexBuffer.StrideInBytes, expected[i].stride);
    }
    ASSERT_EQ(fake->prebuilds.size(), 1u);
    const RecordedInputs &bottomInputs = fake->prebuilds[0];
    EXPECT_EQ(bottomInputs.inputs.Type, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL);
    EXPECT_EQ(uint32_t(bottomInputs.inputs.Flags), uint32_t(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE));
    EXPECT_EQ(bottomInputs.inputs.NumDescs, 2u);
    EXPECT_EQ(bottomInputs.inputs.DescsLayout, D3D12_ELEMENTS_LAYOUT_ARRAY);
    ASSERT_EQ(bottomInputs.geometries.size(), 2u);
    // The sizes must be asked for with the same descriptions that are later built, byte for byte.
    EXPECT_EQ(std::memcmp(bottomInputs.geometries.data(), descs, sizeof(descs)), 0);

    RenderTopLevelASInstance instances[3];
    for (int i = 0; i < 3; i++) {
        // Different offsets into one buffer, so each record can be told apart by its address.
        instances[i].bottomLevelAS = {structures.get(), uint64_t(i) * 1024};
        instances[i].transform[0][0] = instances[i].transform[1][1] = instances[i].transform[2][2] = 1.0f;
        // Moves instance i by i along x. The fourth column of the first row must arrive in the
        // same place, which would show a transposed matrix.
        instances[i].transform[0][3] = float(i);
    }
    // Too wide on purpose. The ID and the contribution have 24 bits and the mask 8, so 0x1ABCDEF
    // becomes 0xABCDEF, 0x1000002 becomes 2 and 0x1FF becomes 0xFF.
    instances[1].instanceID = 0x1ABCDEF;
    instances[1].instanceMask = 0x1FF;
    instances[1].instanceContributionToHitGroupIndex = 0x1000002;
    instances[1].cullDisable = true;
    // Now the scratch size is the larger one, 300 rounded to 512, so swapped fields would be
    // noticed in one of the two infos.
    fake->prebuildSizes = {1, 300, 0};
    RenderTopLevelASBuildInfo top;
    device->setTopLevelASBuildInfo(top, instances, 3, true, false);
    EXPECT_EQ(top.instanceCount, 3u);
    EXPECT_TRUE(top.preferFastBuild);
    EXPECT_EQ(top.accelerationStructureSize, 256u);
    EXPECT_EQ(top.scratchSize, 512u);
    // Three records of 64 bytes are 192, rounded up to 256.
    ASSERT_EQ(top.instancesBufferData.size(), 256u);
    D3D12_RAYTRACING_INSTANCE_DESC records[3];
    std::memcpy(records, top.instancesBufferData.data(), sizeof(records));
    EXPECT_EQ(records[1].InstanceID, 0xABCDEFu);
    EXPECT_EQ(records[1].InstanceMask, 0xFFu);
    EXPECT_EQ(records[1].InstanceContributionToHitGroupIndex, 2u);
    EXPECT_EQ(records[1].Flags, uint32_t(D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE));
    EXPECT_EQ(records[0].Flags, 0u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(records[i].AccelerationStructure, structureAddress + uint64_t(i) * 1024) << i;
        EXPECT_EQ(records[i].Transform[0][3], float(i)) << i;
    }
    ASSERT_EQ(fake->prebuilds.size(), 2u);
    EXPECT_EQ(fake->prebuilds[1].inputs.Type, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL);
    EXPECT_EQ(uint32_t(fake->prebuilds[1].inputs.Flags), uint32_t(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD));
    EXPECT_EQ(fake->prebuilds[1].inputs.NumDescs, 3u);

    // The builds: destination, scratch and instances from the references, inputs from the infos.
    RenderAccelerationStructureDesc structureDesc;
    structureDesc.type = RenderAccelerationStructureType::BOTTOM_LEVEL;
    // Destinations, scratch areas and instances all get offsets of their own, so a reference used
    // in the wrong place gives a wrong address below.
    structureDesc.buffer = {structures.get(), 8192};
    structureDesc.size = bottom.accelerationStructureSize;
    std::unique_ptr<RenderAccelerationStructure> bottomStructure = device->createAccelerationStructure(structureDesc);
    structureDesc.type = RenderAccelerationStructureType::TOP_LEVEL;
    structureDesc.buffer = {structures.get(), 16384};
    std::unique_ptr<RenderAccelerationStructure> topStructure = device->createAccelerationStructure(structureDesc);
    ASSERT_TRUE(bottomStructure->isValid());
    // bottom and top must outlive the recording, because the recorded inputs of the bottom level
    // point into the info's buildData.
    const auto &builds = record([&](RenderCommandList &list) {
                             list.buildBottomLevelAS(bottomStructure.get(), {geometry.get(), 32768}, bottom);
                             list.buildTopLevelAS(topStructure.get(), {geometry.get(), 40960}, {geometry.get(), 49152},
                                                  top);
                         }).builds;
    ASSERT_EQ(builds.size(), 2u);
    EXPECT_EQ(builds[0].DestAccelerationStructureData, structureAddress + 8192);
    EXPECT_EQ(builds[0].ScratchAccelerationStructureData, geometryAddress + 32768);
    // No source structure: this is a full build and not an update of an earlier one.
    EXPECT_EQ(builds[0].SourceAccelerationStructureData, 0u);
    EXPECT_EQ(builds[0].Inputs.Type, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL);
    EXPECT_EQ(uint32_t(builds[0].Inputs.Flags), uint32_t(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE));
    EXPECT_EQ(builds[0].Inputs.NumDescs, 2u);
    // Compares the pointer itself: the command reads the descriptions from the info and makes no
    // copy.
    EXPECT_EQ(builds[0].Inputs.pGeometryDescs,
              reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC *>(bottom.buildData.data()));
    EXPECT_EQ(builds[1].DestAccelerationStructureData, structureAddress + 16384);
    EXPECT_EQ(builds[1].ScratchAccelerationStructureData, geometryAddress + 40960);
    EXPECT_EQ(builds[1].Inputs.Type, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL);
    EXPECT_EQ(builds[1].Inputs.NumDescs, 3u);
    EXPECT_EQ(builds[1].Inputs.DescsLayout, D3D12_ELEMENTS_LAYOUT_ARRAY);
    // A top level names its instances by GPU address, so the records in instancesBufferData have
    // to be put into a buffer before a real build; here the fake looks at the address alone.
    EXPECT_EQ(builds[1].Inputs.InstanceDescs, geometryAddress + 49152);
}

}  // namespace d3d12_raytracing_test
} // namespace
