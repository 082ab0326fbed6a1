// The renderer cache base: its statistics, the atlas it loads (and hands
// back) or builds, and the bounds of a page per renderer kind.
#include "rh_module_test.h"
#include "rh_renderer_cache.h"
#include "containers_failing_alloc.h"

#include "ps_particles.h"
#include "ps_bounds.h"
#include "ps_storage.h"
#include "hbo_module.h"
#include "kr_resources.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Drives CRendererCacheBase through a minimal concrete subclass, checking its statistics, the
	// atlas it loads or builds, and the box it computes for a page of particles. Each test starts
	// the libraries first, so that they outlive every renderer and cache made after them. The
	// tests then fill a declaration with the Add and Bind helpers, make renderer data from it and
	// hand that to a cache. A counting resource handler stands in for atlas files, and a
	// one-particle page feeds the bounds.
	class CTestCache : public CRendererCacheBase
	{
	public:
		// Writes a value the constructor never leaves (m_Flags starts at 1), so a test can tell
		// that this override ran.
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override { m_Flags = 0x42; }
	};

	// The libraries the caches need: base objects, particles (with or without
	// renderer statistics) and the render helpers.
	class CCacheLibraries
	{
	public:
		explicit CCacheLibraries(bool statistics)
		{
			CQWParticlesBase::Config	particles;
			particles.m_RendererStatistics = statistics;
			// Started in order of dependency; the && chain stops at the first library that fails
			// and leaves m_Ok false, so tests assert on it before using anything.
			m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(particles) && CQWRenderHelpers::Startup(FeatureConfig(false));
		}
		// Shuts down in the reverse order of start-up, and does so even when start-up stopped
		// part-way.
		~CCacheLibraries()
		{
			CQWRenderHelpers::Shutdown();
			CQWParticles::Shutdown();
			BaseObject::Shutdown();
		}
		bool	m_Ok = false;
	};

	// The value is stored as raw bytes, so bytes must match the type the property is read as and
	// must fit in m_Value.
	void	AddProperty(SRendererDeclaration &d, CStringId name, const void *value, u32 bytes, const char *path = nullptr)
	{
		SRendererProperty	p;
		p.m_Name = name;
		memcpy(p.m_Value, value, bytes);
		if (path != nullptr)
			p.m_Path = CString(path);
		// A fatal assertion in a helper returns from the helper only: the failure is recorded, but
		// the calling test goes on.
		ASSERT_NE(d.m_Properties.PushBack(std::move(p)), kInvalidIndex);
	}
	void	AddBool(SRendererDeclaration &d, CStringId name, bool v) { const u8 b = v ? 1 : 0; AddProperty(d, name, &b, 1); }
	void	AddInt(SRendererDeclaration &d, CStringId name, s32 v) { AddProperty(d, name, &v, 4); }
	void	AddInt2(SRendererDeclaration &d, CStringId name, s32 x, s32 y) { const s32 v[2] = { x, y }; AddProperty(d, name, v, 8); }
	// A path property has no value bytes; the "" only gives memcpy a valid pointer for its
	// zero-byte copy.
	void	AddPath(SRendererDeclaration &d, CStringId name, const char *path) { AddProperty(d, name, "", 0, path); }
	void	Bind(SRendererDeclaration &d, u32 slot, u32 stream) { ASSERT_NE(d.m_Inputs.PushBack(SRendererInput{ slot, stream }), kInvalidIndex); }

	// Serves rectangle lists by path and counts loads and unloads.
	class CCountingAtlases : public IResourceHandler
	{
	public:
		// Returns a bare pointer while m_Lists keeps its own reference, so a list outlives
		// whatever the cache does with it. An unknown path gives null, which is how a failed load
		// is simulated.
		CRefCountedObject	*Load(CResourceManager *, u32, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &) override
		{
			++m_Loads;
			m_PhysicalPaths += physical ? 1 : 0;
			// Overwritten by each load, so it tells about the latest one only, unlike the
			// counters.
			m_KeepFailed = control.m_KeepFailed != 0;
			auto	it = m_Lists.find(path.Data());
			return it != m_Lists.end() ? it->second.Get() : nullptr;
		}
		// Frees nothing, since m_Lists owns the lists; the count alone shows that the cache handed
		// its atlas back.
		void	Unload(CResourceManager *, u32, CRefCountedObject *) override { ++m_Unloads; }

		std::map<std::string, TRefPtr<CRectangleList>>	m_Lists;
		u32		m_Loads = 0;
		u32		m_Unloads = 0;
		u32		m_PhysicalPaths = 0;
		bool	m_KeepFailed = false;
	};

	// Keeps only warnings of the RenderHelpers log class, in the order logged, so messages from
	// other libraries can't upset an exact comparison.
	std::vector<std::string>	Warnings(const QwTest::CCaptureListener &log)
	{
		std::vector<std::string>	texts;
		for (const QwTest::CCaptureListener::SMessage &m : log.Messages())
		{
			if (m.m_Level == LogLevel_Warning && m.m_ClassName == "RenderHelpers")
				texts.push_back(m.m_Text);
		}
		return texts;
	}

	// One page of streams every kind reads from, at fixed stream ids.
	enum EStream : u32
	{
		// The order must match the sizes array in CTestPage, which is indexed by these ids:
		// S_Size2 is 4, and sizes[4] is 8 bytes, a CFloat2.
		S_Position = 0, S_Size, S_Enabled, S_Axis, S_Size2, S_Scale, S_Orientation, S_MeshId, S_Vertex2, S_Vertex3, S_Range, S_Narrow,
		S__Count
	};

	class CTestPage
	{
	public:
		explicit CTestPage(u32 count)
		{
			const u32	sizes[S__Count] = { 12, 4, 1, 12, 8, 12, 16, 4, 12, 12, 4, 8 };
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, S__Count), 16u);
			if (m_Page != nullptr && m_Page->Valid())
				m_Page->AllocateParticles(count);
			// Defaults that let a case set only what it is about: enabled, size 1, scale 1 and an
			// identity rotation. Positions are not written here, and the expected boxes centred on
			// the origin count on them being zero.
			for (u32 i = 0; i < count; ++i)
			{
				Set(S_Enabled, i, u8(1));
				Set(S_Size, i, 1.0f);
				Set(S_Scale, i, CFloat3(1.0f));
				Set(S_Orientation, i, CFloat4(0.0f, 0.0f, 0.0f, 1.0f));
			}
		}
		// Steps by the stream's own element size but copies sizeof(T) bytes, so T must be the
		// stream's element type: a plain 1 written to S_Enabled would copy four bytes into a
		// one-byte element, hence the u8(1).
		template<typename T>
		void	Set(u32 stream, u32 i, const T &value) { memcpy(m_Page->StreamData(stream) + u64(m_Page->ElementSize(stream)) * i, &value, sizeof(T)); }
		CParticlePageView	Range() const { return CParticlePageView(m_Page.Get(), 0, m_Page->Count()); }

		TRefPtr<CParticlePage>	m_Page;
	};

	// Distance from the centre to a corner of a square whose half-side is 1, the reach of a
	// billboard of size 1 that may face any way.
	const float	kSqrt2 = 1.4142135f;
}

TEST(RendererCache, StatisticsWithTheParticlesLibrarysSetting)
{
	struct SCase { bool m_Statistics; bool m_FailAllocations; bool m_Expected; };
	// The third case has statistics on but their allocation failing: the cache must still be made,
	// merely without them.
	const SCase	cases[] = { { false, false, false }, { true, false, true }, { true, true, false } };
	for (const SCase &c : cases)
	{
		// Made anew for each case, because the statistics setting is given at library start-up.
		CCacheLibraries	libraries(c.m_Statistics);
		ASSERT_TRUE(libraries.m_Ok);
		TRefPtr<CTestCache>	cache;
		{
			// The cache itself is allocated; what its constructor asks for fails.
			CScopedFailingAlloc	failing(c.m_FailAllocations ? 1 : ~0u);
			// The limit of 1 lets the cache object through and fails what follows; ~0u in effect
			// never fails. The scope closes before the checks, so they allocate normally.
			cache = Mem::New<CTestCache>();
		}
		ASSERT_NE(cache, nullptr);
		EXPECT_EQ(cache->m_Stats != nullptr, c.m_Expected) << c.m_Statistics << c.m_FailAllocations;
		EXPECT_EQ(cache->m_ThreadStats != nullptr, c.m_Expected) << c.m_Statistics << c.m_FailAllocations;
		if (cache->m_ThreadStats != nullptr)
		{
			// Tries a low and a high thread id, 0 and 255, since both must have a slot to write
			// to.
			EXPECT_NE(cache->m_ThreadStats->ThreadLocalStatsForWriting(CThreadID(0)), nullptr);
			EXPECT_NE(cache->m_ThreadStats->ThreadLocalStatsForWriting(CThreadID(255)), nullptr);
		}
		EXPECT_EQ(cache->m_Renderable, 1u);
		EXPECT_EQ(cache->m_Flags, 1u);
		EXPECT_EQ(cache->m_Dirty, 0u);
		EXPECT_TRUE(cache->m_SubMeshCounts.Empty());
		// Usable either way.
		SRendererDeclaration	declaration;
		PRendererDataBase		renderer = CRendererDataBase::Create(Renderer_Billboard, declaration);
		cache->UpdateThread_BuildBillboardingFlags(*renderer);
		EXPECT_EQ(cache->m_Flags, 0x42u);
		// A null manager is fine here: the empty declaration asks for no atlas, so there is
		// nothing to load and the call succeeds.
		EXPECT_TRUE(cache->LoadAtlasIFN(*renderer, nullptr));
		CTestPage	page(1);
		// No input is bound, so there are no positions to read and the box stays degenerate.
		EXPECT_EQ(cache->ComputeBounds(*renderer, page.Range()).m_Min.x(), CParticleStorageBounds::Degenerate().m_Min.x());
	}
}

TEST(RendererCache, AtlasIsLoadedOnceAndHandedBackOnce)
{
	CCacheLibraries	libraries(false);
	ASSERT_TRUE(libraries.m_Ok);
	using namespace RendererPropertyIds;
	CCountingAtlases	handler;
	handler.m_Lists["atlases/two.qwat"] = CRectangleList::CreateFromSubdivisions(CUint2(2, 1));
	CResourceManager	manager(nullptr);
	ASSERT_TRUE(manager.Mapper().RegisterHandler<CRectangleList>(&handler));
	{
		// The inner scope destroys the cache while the manager and handler are still alive, so the
		// unload can be counted right after it.
		SRendererDeclaration	declaration;
		AddBool(declaration, Module::Atlas, true);
		AddPath(declaration, Module::Atlas_Definition, "atlases/two.qwat");
		PRendererDataBase	renderer = CRendererDataBase::Create(Renderer_Billboard, declaration);
		TRefPtr<CTestCache>	cache = Mem::New<CTestCache>();
		EXPECT_TRUE(cache->LoadAtlasIFN(*renderer, &manager));
		ASSERT_NE(cache->m_AtlasDefinition, nullptr);
		EXPECT_EQ(cache->m_AtlasDefinition->RectangleCount(), 2u);
		// The cache remembers which manager gave it the atlas, as it needs that one to hand the
		// atlas back.
		EXPECT_EQ(cache->m_AtlasResourceManager, &manager);
		EXPECT_TRUE(cache->LoadAtlasIFN(*renderer, &manager));		// held: no second load
		EXPECT_EQ(handler.m_Loads, 1u);
		EXPECT_EQ(handler.m_Unloads, 0u);
		EXPECT_EQ(handler.m_PhysicalPaths, 0u);		// the declaration's path is pack-relative
		EXPECT_TRUE(handler.m_KeepFailed);
	}
	EXPECT_EQ(handler.m_Loads, 1u);
	// One unload for two LoadAtlasIFN calls: the second call took no further hold on the resource.
	EXPECT_EQ(handler.m_Unloads, 1u);
	manager.Mapper().UnregisterHandler<CRectangleList>(&handler);
}

TEST(RendererCache, AtlasPropertiesAndTheirMessages)
{
	CCacheLibraries	libraries(false);
	ASSERT_TRUE(libraries.m_Ok);
	using namespace RendererPropertyIds;
	CCountingAtlases	handler;
	// A list that loads but has no rectangles, to tell an empty file from a missing one.
	handler.m_Lists["atlases/empty.qwat"] = Mem::New<CRectangleList>();
	CResourceManager	manager(nullptr);
	ASSERT_TRUE(manager.Mapper().RegisterHandler<CRectangleList>(&handler));

	const std::string	kProcedural = "Renderer cache: couldn't create procedural atlas for renderer";
	struct SCase
	{
		const char	*m_Name;
		bool		m_Atlas;
		s32			m_Source;
		s32			m_SubDiv[2];		// { -1, -1 }: not set (1, 1)
		const char	*m_Path;			// null: not set
		bool		m_Result;
		u32			m_Rectangles;		// ~0: no list held
		std::string	m_Warning;			// empty: none
	};
	// Source 1 builds the atlas from the subdivision, (3, 2) giving 3 * 2 = 6 rectangles; source 0
	// loads the path. The result and the warning vary separately: (0, 0) fails silently while (0,
	// 3) fails with a warning, and a file without rectangles warns yet returns true and is held.
	const SCase	cases[] =
	{
		{ "no atlas", false, 1, { 2, 2 }, "atlases/empty.qwat", true, ~0u, "" },
		{ "procedural (0, 0)", true, 1, { 0, 0 }, nullptr, false, ~0u, "" },
		{ "procedural, default subdivision", true, 1, { -1, -1 }, nullptr, true, 1, "" },
		{ "procedural (3, 2)", true, 1, { 3, 2 }, nullptr, true, 6, "" },
		{ "procedural (0, 3)", true, 1, { 0, 3 }, nullptr, false, ~0u, kProcedural },
		{ "no path", true, 0, { -1, -1 }, nullptr, false, ~0u, "" },
		{ "empty path", true, 0, { -1, -1 }, "", false, ~0u, "" },
		{ "a file without rectangles", true, 0, { -1, -1 }, "atlases/empty.qwat", true, 0, "Renderer cache: couldn't load required atlas file 'atlases/empty.qwat'" },
		{ "nothing loaded", true, 0, { -1, -1 }, "atlases/none.qwat", false, ~0u, "Renderer cache: couldn't load required atlas file 'atlases/none.qwat'" },
	};
	for (const SCase &c : cases)
	{
		SRendererDeclaration	declaration;
		AddBool(declaration, Module::Atlas, c.m_Atlas);
		AddInt(declaration, Module::Atlas_Source, c.m_Source);
		// A negative first component leaves the property out altogether, so the renderer's default
		// of (1, 1) applies.
		if (c.m_SubDiv[0] >= 0)
			AddInt2(declaration, Module::Atlas_SubDiv, c.m_SubDiv[0], c.m_SubDiv[1]);
		// Null leaves the property out, while "" sets it to an empty path; the table has a case
		// for each.
		if (c.m_Path != nullptr)
			AddPath(declaration, Module::Atlas_Definition, c.m_Path);
		PRendererDataBase	renderer = CRendererDataBase::Create(Renderer_Ribbon, declaration);
		TRefPtr<CTestCache>	cache = Mem::New<CTestCache>();
		// Capture starts only after the set-up, so the log holds just what LoadAtlasIFN and later
		// calls write.
		QwTest::CScopedCapture	log;
		EXPECT_EQ(cache->LoadAtlasIFN(*renderer, &manager), c.m_Result) << c.m_Name;
		// ~0u means no list at all, whereas 0 means a list is held but is empty.
		if (c.m_Rectangles == ~0u)
			EXPECT_EQ(cache->m_AtlasDefinition, nullptr) << c.m_Name;
		else
		{
			ASSERT_NE(cache->m_AtlasDefinition, nullptr) << c.m_Name;
			EXPECT_EQ(cache->m_AtlasDefinition->RectangleCount(), c.m_Rectangles) << c.m_Name;
		}
		const std::vector<std::string>	warnings = Warnings(*log);
		// Compares the whole list, so a repeated or additional warning fails the case as surely as
		// a missing one.
		EXPECT_EQ(warnings, c.m_Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.m_Warning }) << c.m_Name;
		if (c.m_Rectangles == 1)
		{
			// The unit square: size (1, 1) at (0, 0).
			const CFloat4	&r = cache->m_AtlasDefinition->m_Rects[0];
			EXPECT_EQ(r, CFloat4(1.0f, 1.0f, 0.0f, 0.0f));
		}
	}
	manager.Mapper().UnregisterHandler<CRectangleList>(&handler);
}

TEST(RendererCache, BoundsPerRendererKind)
{
	CCacheLibraries	libraries(false);
	ASSERT_TRUE(libraries.m_Ok);
	using namespace RendererPropertyIds;
	const CAABB	empty = CParticleStorageBounds::Degenerate();
	struct SCase
	{
		const char	*m_Name;
		u32			m_Class;
		// A plain function pointer: the lambdas below capture nothing and get all they change
		// through their arguments.
		void		(*m_Setup)(SRendererDeclaration &d, CTestPage &page, CTestCache &cache);
		CAABB		m_Expected;
	};
	const SCase	cases[] =
	{
		{ "billboard, mode 0, size 1", Renderer_Billboard, [](SRendererDeclaration &d, CTestPage &, CTestCache &) {
			Bind(d, 0, S_Position); Bind(d, 1, S_Size); Bind(d, 2, S_Enabled); },
			CAABB(CFloat3(-kSqrt2), CFloat3(kSqrt2)) },
		{ "billboard, 2D size (3, 4)", Renderer_Billboard, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// Both size streams are bound, but with the 2D flag on the pair wins: the radius is
			// sqrt(3 * 3 + 4 * 4) = 5, not one based on size 1.
			AddBool(d, Module::General_EnableSize2D, true); Bind(d, 0, S_Position); Bind(d, 1, S_Size); Bind(d, 7, S_Size2);
			p.Set(S_Size2, 0, CFloat2(3.0f, 4.0f)); },
			CAABB(CFloat3(-5.0f), CFloat3(5.0f)) },
		{ "billboard, mode 2 along (2, 0, 0)", Renderer_Billboard, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// The box reaches the full axis length, 2, both ways along x and the size, 1, on the
			// other two axes.
			AddInt(d, Module::General_BillboardingMode, 2); Bind(d, 0, S_Position); Bind(d, 1, S_Size); Bind(d, 4, S_Axis);
			p.Set(S_Axis, 0, CFloat3(2.0f, 0.0f, 0.0f)); },
			CAABB(CFloat3(-2.0f, -1.0f, -1.0f), CFloat3(2.0f, 1.0f, 1.0f)) },
		{ "billboard, mode 4 along (2, 0, 0)", Renderer_Billboard, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// Here half the axis, 1, is added to the corner distance of size 1, so x reaches 1 +
			// 1.414 = 2.414 and the other axes 1.414.
			AddInt(d, Module::General_BillboardingMode, 4); Bind(d, 0, S_Position); Bind(d, 1, S_Size); Bind(d, 4, S_Axis);
			p.Set(S_Axis, 0, CFloat3(2.0f, 0.0f, 0.0f)); },
			CAABB(CFloat3(-1.0f - kSqrt2, -kSqrt2, -kSqrt2), CFloat3(1.0f + kSqrt2, kSqrt2, kSqrt2)) },
		{ "billboard, mode 9 reads as 0", Renderer_Billboard, [](SRendererDeclaration &d, CTestPage &, CTestCache &) {
			AddInt(d, Module::General_BillboardingMode, 9); Bind(d, 0, S_Position); Bind(d, 1, S_Size); },
			CAABB(CFloat3(-kSqrt2), CFloat3(kSqrt2)) },
		{ "ribbon, size 1", Renderer_Ribbon, [](SRendererDeclaration &d, CTestPage &, CTestCache &) {
			Bind(d, 0, S_Position); Bind(d, 1, S_Size); },
			CAABB(CFloat3(-kSqrt2), CFloat3(kSqrt2)) },
		{ "mesh without MeshAtlas: the mesh box, whatever the ids", Renderer_Mesh, [](SRendererDeclaration &d, CTestPage &p, CTestCache &c) {
			// The mesh box -1..2 moved by x = 10 gives 9..12. The id and the huge sub-mesh boxes
			// are decoys: reading either would widen the result to 50 units each way.
			Bind(d, 0, S_Position); Bind(d, 1, S_Scale); Bind(d, 13, S_MeshId); Bind(d, 14, S_Orientation);
			p.Set(S_Position, 0, CFloat3(10.0f, 0.0f, 0.0f)); p.Set(S_MeshId, 0, 1.0f);
			c.m_MeshBounds = CAABB(CFloat3(-1.0f), CFloat3(2.0f));
			c.m_SubMeshBounds.PushBack(CAABB(CFloat3(-50.0f), CFloat3(50.0f))); c.m_SubMeshBounds.PushBack(CAABB(CFloat3(-50.0f), CFloat3(50.0f))); },
			CAABB(CFloat3(9.0f, -1.0f, -1.0f), CFloat3(12.0f, 2.0f, 2.0f)) },
		{ "mesh with MeshAtlas: the box of its id", Renderer_Mesh, [](SRendererDeclaration &d, CTestPage &p, CTestCache &c) {
			// Id 1 picks the second sub-mesh box, 0..3; picking the first would give -50..50.
			AddBool(d, Module::MeshAtlas, true);
			Bind(d, 0, S_Position); Bind(d, 1, S_Scale); Bind(d, 13, S_MeshId); Bind(d, 14, S_Orientation);
			p.Set(S_MeshId, 0, 1.0f);
			c.m_SubMeshBounds.PushBack(CAABB(CFloat3(-50.0f), CFloat3(50.0f))); c.m_SubMeshBounds.PushBack(CAABB(CFloat3(0.0f), CFloat3(3.0f))); },
			CAABB(CFloat3(0.0f), CFloat3(3.0f)) },
		{ "triangle", Renderer_Triangle, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// The box spans all three corners, the first being the position at the origin: x runs
			// from -1 to 1, y from 0 to 2 and z from 0 to 3.
			Bind(d, 0, S_Position); Bind(d, 11, S_Vertex2); Bind(d, 12, S_Vertex3);
			p.Set(S_Vertex2, 0, CFloat3(1.0f, 2.0f, 3.0f)); p.Set(S_Vertex3, 0, CFloat3(-1.0f, 0.0f, 0.0f)); },
			CAABB(CFloat3(-1.0f, 0.0f, 0.0f), CFloat3(1.0f, 2.0f, 3.0f)) },
		{ "decal, scale (2, 1, 1)", Renderer_Decal, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// Scale acts as a half-extent, so 2 along x gives -2..2.
			Bind(d, 0, S_Position); Bind(d, 1, S_Scale); Bind(d, 14, S_Orientation);
			p.Set(S_Scale, 0, CFloat3(2.0f, 1.0f, 1.0f)); },
			CAABB(CFloat3(-2.0f, -1.0f, -1.0f), CFloat3(2.0f, 1.0f, 1.0f)) },
		{ "light, range 2", Renderer_Light, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// The range input is declared by name as well as bound. The size stream is bound too,
			// yet the box follows the range, 2, and not the size, 1.
			d.m_AdditionalInputs.PushBack(SRendererAdditionalInput{ Module::LightAttenuation_Range, 31 });
			Bind(d, 0, S_Position); Bind(d, 1, S_Size); Bind(d, 100, S_Range); p.Set(S_Range, 0, 2.0f); },
			CAABB(CFloat3(-2.0f), CFloat3(2.0f)) },
		{ "sound, range -3", Renderer_Sound, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// A negative range counts by its magnitude, so -3 gives -3..3 rather than an inverted
			// box.
			d.m_AdditionalInputs.PushBack(SRendererAdditionalInput{ Module::SoundAttenuation_Range, 31 });
			Bind(d, 0, S_Position); Bind(d, 100, S_Range); p.Set(S_Range, 0, -3.0f); },
			CAABB(CFloat3(-3.0f), CFloat3(3.0f)) },
		{ "every particle disabled", Renderer_Billboard, [](SRendererDeclaration &d, CTestPage &p, CTestCache &) {
			// With the only particle disabled nothing widens the box, so it stays degenerate.
			Bind(d, 0, S_Position); Bind(d, 1, S_Size); Bind(d, 2, S_Enabled); p.Set(S_Enabled, 0, u8(0)); },
			empty },
		{ "positions of an 8-byte stride", Renderer_Ribbon, [](SRendererDeclaration &d, CTestPage &, CTestCache &) {
			// Eight bytes can't hold three floats, so such positions yield no box instead of being
			// read past each element.
			Bind(d, 0, S_Narrow); Bind(d, 1, S_Size); },
			empty },
		{ "no kind", Renderer_None, [](SRendererDeclaration &d, CTestPage &, CTestCache &) {
			Bind(d, 0, S_Position); Bind(d, 1, S_Size); },
			empty },
	};
	for (const SCase &c : cases)
	{
		// A new page, declaration and cache per case, so streams and sub-mesh boxes set by one
		// case don't reach the next.
		CTestPage	page(1);
		ASSERT_NE(page.m_Page, nullptr);
		SRendererDeclaration	declaration;
		TRefPtr<CTestCache>		cache = Mem::New<CTestCache>();
		// Must run before the renderer data is made from the declaration on the next line.
		c.m_Setup(declaration, page, *cache);
		TRefPtr<CRendererDataBase>	renderer = Mem::New<CRendererDataBase>(c.m_Class, &declaration);
		const CAABB	box = cache->ComputeBounds(*renderer, page.Range());
		for (u32 a = 0; a < 3; ++a)
		{
			// Compares with a few units of rounding tolerance, since the boxes involve square
			// roots; the degenerate box has to match on every axis as well.
			EXPECT_FLOAT_EQ(box.m_Min[a], c.m_Expected.m_Min[a]) << c.m_Name << " axis " << a;
			EXPECT_FLOAT_EQ(box.m_Max[a], c.m_Expected.m_Max[a]) << c.m_Name << " axis " << a;
		}
	}
}
