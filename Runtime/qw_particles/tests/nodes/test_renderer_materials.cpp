// Engine renderer interfaces, feature descriptions, materials and the effect
// materials cache: loading and its messages, resolution from interface files
// and from a baked effect's cache, the material's queries and AddFeature, and
// the removals leaving nothing behind in the file.
#include "renderer_test_util.h"

#include "qw_test_env.h"

using namespace QwNodesTest;

namespace
{
	// Builds interface, material and baked effect files in scratch memory, then checks what
	// loading, resolving, querying, adding and destroying do to them. Each test first creates
	// objects in a scratch file, links them by hand, and then drives the loader, a feature
	// description, a material or a cache. Results are compared as pointers to the objects that
	// were built, together with the error lines captured from the log. Where the log is reused
	// between checks, it has to be cleared first or the earlier lines would be counted again. The
	// last test compares object counts of the file instead, so its constants must follow what the
	// builders create.
	typedef QwTest::CCaptureListener::SMessage	SMessage;

	// The "Particles" error lines.
	std::vector<std::string>	Errors(const std::vector<SMessage> &messages)
	{
		// Lines keep their logged order, so a test that expects two errors also checks which comes
		// first. Lower levels and other log classes are dropped and can't upset a comparison with
		// an empty list.
		std::vector<std::string>	v;
		for (const SMessage &m : messages)
		{
			if (m.m_Level == 3 && m.m_ClassName == "Particles")
				v.push_back(m.m_Text);
		}
		return v;
	}

	// A null pointer becomes an empty link that still takes a slot, which lets tests put holes in
	// a list. X must be named by the caller when the list holds nullptr, since it can't be deduced
	// from that element.
	template<typename X>
	HBO::TFieldArray<HBO::TClassLink<X>>	Links(std::initializer_list<X*> objects)
	{
		HBO::TFieldArray<HBO::TClassLink<X>>	list;
		for (X *o : objects)
			list.PushBack(HBO::TClassLink<X>(o));
		return list;
	}

	// An interface file: features by name, each with a toggle and two property
	// exports, listed by the interface when `listed`.
	class CInterfaceFile
	{
	public:
		// Only the pointer to the path is kept, so the string must outlive this object. The tests
		// pass literals.
		explicit CInterfaceFile(const char *path) : m_File(path), m_Path(path) {}

		// Adds four objects to the file: the feature, its toggle and two properties. The returned
		// raw pointer stays valid as long as this builder lives, even after the feature is
		// destroyed in the file, because m_Objects holds a reference.
		CParticleRendererFeature	*NewFeature(const char *name)
		{
			PParticleRendererFeature	feature = m_File.New<CParticleRendererFeature>();
			feature->m_FeatureName = CString(name);
			feature->m_Feature = NewExport(name, T::DataType_Bool).Get();
			feature->m_Properties.PushBack(NewExport("P.A", T::DataType_Float).Get());
			feature->m_Properties.PushBack(NewExport("P.B", T::DataType_Int).Get());
			m_Objects.push_back(feature);
			return feature.Get();
		}
		// Features are listed in the order given, which decides the answer when two share a name.
		// An empty list gives an interface without features, and a second call puts a second
		// interface in the same file.
		CEngineRendererInterface	*NewInterface(std::initializer_list<CParticleRendererFeature*> features)
		{
			PEngineRendererInterface	i = m_File.New<CEngineRendererInterface>();
			for (CParticleRendererFeature *f : features)
				i->m_RendererFeatures.PushBack(f);
			m_Objects.push_back(i);
			return i.Get();
		}
		PParticleNodeTemplateExport	NewExport(const char *name, T::EDataType type)
		{
			PParticleNodeTemplateExport	e = m_File.New<CParticleNodeTemplateExport>();
			e->m_ExportedName = CString(name);
			e->m_ExportedType = type;
			return e;
		}

		CBaseObjectFile	*File() const { return m_File.Get(); }
		CString			Path() const { return CString(m_Path); }
		CScratchFile	&Scratch() { return m_File; }

	private:
		// Members are destroyed in reverse order, so the references in m_Objects are released
		// before the scratch file goes.
		CScratchFile				m_File;
		const char					*m_Path;
		std::vector<PBaseObject>	m_Objects;
	};

	class RendererMaterials : public NodesTest
	{
	protected:
		HBO::CContext	*Context() const { return m_File->Get()->Context(); }

		// The file passed in matters: a description resolves against the materials cache of its
		// own file when there is one, and otherwise against the interface file at its path. The
		// description comes back set up but unresolved.
		PParticleRendererFeatureDesc	NewDesc(CScratchFile &file, const char *path, const char *name, bool mandatory = true)
		{
			PParticleRendererFeatureDesc	desc = file.New<CParticleRendererFeatureDesc>();
			EXPECT_TRUE(desc->Setup(CString(path), CString(name), mandatory));
			return desc;
		}
	};
}

TEST_F(RendererMaterials, LoadEngineRendererInterface)
{
	CInterfaceFile	good("tests/interfaces/qw_good.qwri");
	// Two features share the name "Diffuse" and the first is listed ahead of its twin, so the
	// lookup by name further down can tell which one wins.
	CParticleRendererFeature	*first = good.NewFeature("Diffuse");
	CParticleRendererFeature	*twin = good.NewFeature("Diffuse");
	CParticleRendererFeature	*atlas = good.NewFeature("Atlas");
	CEngineRendererInterface	*expected = good.NewInterface({ first, twin, atlas });
	CInterfaceFile	twice("tests/interfaces/qw_twice.qwri");
	// Two interfaces in one file make the choice ambiguous, and the loader must refuse rather than
	// take one of them.
	twice.NewInterface({});
	twice.NewInterface({});
	// This file loads and holds objects, but none of them is an interface. That separates the
	// "Invalid" message from the "Failed to load" one.
	CInterfaceFile	featuresOnly("tests/interfaces/qw_features.qwri");
	featuresOnly.NewFeature("Diffuse");

	QwTest::CScopedCapture	log;
	// A null m_Error means that the log must stay empty. An empty path therefore fails silently,
	// while the other three failures each report exactly one line.
	const struct { const char *m_Path; bool m_Found; const char *m_Error; } cases[] = {
		{ "", false, nullptr },
		{ "tests/interfaces/qw_missing.qwri", false, "Failed to load engine renderer interface \"tests/interfaces/qw_missing.qwri\"" },
		{ "tests/interfaces/qw_twice.qwri", false, "Multiple engine renderer interfaces are defined in the file \"tests/interfaces/qw_twice.qwri\"" },
		{ "tests/interfaces/qw_features.qwri", false, "Invalid engine renderer interface \"tests/interfaces/qw_features.qwri\"" },
		{ "tests/interfaces/qw_good.qwri", true, nullptr },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Path);
		log->Clear();
		// The count is read again before each call, so a reference leaked by one case is reported
		// in that case and doesn't carry over into the next.
		const u32	refs = expected->RefCount();
		// Starts as false, so the true expected for the good file must have been written by the
		// loader.
		bool	already = false;
		CEngineRendererInterface	*i = LoadEngineRendererInterface(CString(c.m_Path), Context(), &already);
		EXPECT_EQ(i, c.m_Found ? expected : nullptr);
		EXPECT_EQ(expected->RefCount(), refs);		// no reference of its own
		EXPECT_EQ(Errors(log->Messages()), c.m_Error != nullptr ? std::vector<std::string>{ c.m_Error } : std::vector<std::string>{});
		if (c.m_Found)
		{
			EXPECT_TRUE(already);		// the scratch file is registered in the context
		}
	}

	// The interface lists first, twin, atlas, so the search must stop at the first match. Names
	// are compared with their case: "diffuse" finds nothing.
	EXPECT_EQ(expected->FindFeature("Diffuse"), first);
	EXPECT_EQ(expected->FindFeature("Atlas"), atlas);
	EXPECT_EQ(expected->FindFeature("diffuse"), nullptr);
	EXPECT_EQ(expected->FindFeature(""), nullptr);
}

TEST_F(RendererMaterials, ResolveFromInterfaceFiles)
{
	CInterfaceFile	interfaceFile("tests/interfaces/qw_engine.qwri");
	CParticleRendererFeature	*diffuse = interfaceFile.NewFeature("Diffuse");
	CEngineRendererInterface	*engine = interfaceFile.NewInterface({ diffuse });
	// The descriptions live in a file without an effect materials cache, which sends their
	// resolution to the interface file.
	CScratchFile	materialFile("tests/materials/qw_resolve.qwma");
	QwTest::CScopedCapture	log;

	// A missing file gives two lines in this order, the loader's own and then the description's,
	// which names the feature it wanted. A file that loads but lacks the feature gives only one.
	// An empty path or name fails before anything is reported.
	const struct { const char *m_Path; const char *m_Name; bool m_Ok; std::vector<std::string> m_Errors; } cases[] = {
		{ "", "Diffuse", false, {} },
		{ "tests/interfaces/qw_engine.qwri", "", false, {} },
		{ "tests/interfaces/qw_none.qwri", "Diffuse", false, { "Failed to load engine renderer interface \"tests/interfaces/qw_none.qwri\"",
															   "Couldn't load 'tests/interfaces/qw_none.qwri', cannot retrieve material properties from feature 'Diffuse'" } },
		{ "tests/interfaces/qw_engine.qwri", "Glow", false, { "Couldn't find renderer feature 'Glow' in 'tests/interfaces/qw_engine.qwri'" } },
		{ "tests/interfaces/qw_engine.qwri", "Diffuse", true, {} },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::string(c.m_Path) + " " + c.m_Name);
		// A new description for each case, so no result of an earlier case can answer for it.
		PParticleRendererFeatureDesc	desc = NewDesc(materialFile, c.m_Path, c.m_Name);
		EXPECT_EQ(desc->ResolvedFeature(), nullptr);		// Setup does not resolve
		log->Clear();
		EXPECT_EQ(desc->Resolve(), c.m_Ok);
		EXPECT_EQ(Errors(log->Messages()), c.m_Errors);
		EXPECT_EQ(desc->ResolvedFeature(), c.m_Ok ? diffuse : nullptr);
		// In this table fully resolved goes with success, but success alone doesn't prove that a
		// feature was found: the baked effect test has a Resolve that returns true with no
		// feature.
		EXPECT_EQ(desc->IsFullyResolved(), c.m_Ok);
		if (c.m_Ok)
		{
			EXPECT_EQ(desc->ResolvedInterface(), engine);
			EXPECT_EQ(desc->ResolvedFile(), interfaceFile.File());
		}
	}

	// A changed path or name resolves again; a failure drops the earlier result.
	PParticleRendererFeatureDesc	desc = NewDesc(materialFile, "tests/interfaces/qw_engine.qwri", "Diffuse");
	EXPECT_TRUE(desc->EnsureResolved());
	EXPECT_EQ(desc->ResolvedFeature(), diffuse);
	// The field is set by name and no Resolve call follows, so the null results below come from
	// the change itself. Both the feature and the file must go, or the description would still
	// answer for "Diffuse" under the name "Glow".
	ASSERT_TRUE(Set(desc.Get(), "RendererFeatureName", CString("Glow")));
	EXPECT_EQ(desc->ResolvedFeature(), nullptr);
	EXPECT_EQ(desc->ResolvedFile(), nullptr);
	// Putting the old name back finds the same feature again, so a failed resolution doesn't block
	// later ones.
	ASSERT_TRUE(Set(desc.Get(), "RendererFeatureName", CString("Diffuse")));
	EXPECT_EQ(desc->ResolvedFeature(), diffuse);
}

// In a baked effect the description's own file answers: the feature cache
// matching path and name, the last material cache that has one winning.
TEST_F(RendererMaterials, ResolveFromTheEffectMaterialsCache)
{
	// The builder serves here only for its features. No interface is created in this file, and
	// none is needed.
	CInterfaceFile	effect("tests/effects/qw_baked.qwfx");
	CScratchFile	&file = effect.Scratch();
	// No interface file is created at this path. Falling back to it would log a load error, so an
	// empty log shows that the cache alone answered.
	const char		*path = "tests/interfaces/qw_absent.qwri";
	CParticleRendererFeature	*early = effect.NewFeature("Diffuse");
	CParticleRendererFeature	*late = effect.NewFeature("Diffuse");
	// Builds one entry that ties a path and a name to a feature. The feature may be null, which
	// stands for an entry that matches but has nothing to give.
	auto	featureCache = [&](const char *interfacePath, const char *name, CParticleRendererFeature *feature)
	{
		PRendererFeatureCache	fc = file.New<CRendererFeatureCache>();
		fc->m_RendererInterfacePath = CString(interfacePath);
		fc->m_FeatureName = CString(name);
		fc->m_RendererFeature = feature;
		return fc;
	};
	// Right name, wrong path: an entry must match on both to be taken.
	PRendererFeatureCache	otherPath = featureCache("tests/interfaces/qw_other.qwri", "Diffuse", early);
	PRendererFeatureCache	first = featureCache(path, "Diffuse", early);
	PRendererFeatureCache	second = featureCache(path, "Diffuse", late);
	PRendererFeatureCache	empty = featureCache(path, "Glow", nullptr);
	PRendererMaterialCache	a = file.New<CRendererMaterialCache>();
	PRendererMaterialCache	b = file.New<CRendererMaterialCache>();
	PRendererMaterialCache	c = file.New<CRendererMaterialCache>();
	a->m_RendererFeaturesCache = Links<CRendererFeatureCache>({ otherPath.Get(), first.Get() });
	b->m_RendererFeaturesCache = Links<CRendererFeatureCache>({ second.Get(), empty.Get() });
	PEffectMaterialsCache	cache = file.New<CEffectMaterialsCache>();
	// For "Diffuse", a offers early, the null slot and the empty c offer nothing, and b offers
	// late. The result must be late, and neither the hole nor the empty cache may end the search.
	cache->m_Materials = Links<CRendererMaterialCache>({ a.Get(), nullptr, c.Get(), b.Get() });

	QwTest::CScopedCapture	log;
	PParticleRendererFeatureDesc	diffuse = NewDesc(file, path, "Diffuse");
	EXPECT_TRUE(diffuse->Resolve());
	EXPECT_EQ(diffuse->ResolvedFeature(), late);
	EXPECT_EQ(diffuse->ResolvedFile(), file.Get());
	// The feature came from the cache, so there is no interface to report although the description
	// is resolved. Code that uses ResolvedInterface must expect null in a baked effect.
	EXPECT_EQ(diffuse->ResolvedInterface(), nullptr);
	EXPECT_EQ(Errors(log->Messages()), std::vector<std::string>{});		// the interface file is never read

	// The entry for "Glow" matches in path and name but its feature is null. That is a failure
	// with a message, unlike a name with no entry at all.
	PParticleRendererFeatureDesc	glow = NewDesc(file, path, "Glow");
	EXPECT_FALSE(glow->Resolve());
	EXPECT_EQ(Errors(log->Messages()), std::vector<std::string>{ "Couldn't find material properties from feature 'Glow' in effect materials cache" });

	// No feature cache of that name: nothing resolved, and no failure.
	log->Clear();
	PParticleRendererFeatureDesc	unlisted = NewDesc(file, path, "Atlas", false);
	EXPECT_TRUE(unlisted->Resolve());
	EXPECT_EQ(unlisted->ResolvedFeature(), nullptr);
	EXPECT_EQ(Errors(log->Messages()), std::vector<std::string>{});
	PParticleRendererMaterial	material = file.New<CParticleRendererMaterial>();
	material->m_RendererFeatures = Links<CParticleRendererFeatureDesc>({ diffuse.Get(), unlisted.Get() });
	// The unlisted description doesn't make the material fail. Its description can still be found
	// by name while its feature is null, so callers must check the two separately.
	EXPECT_TRUE(material->ResolveFeatures());
	EXPECT_EQ(material->FindFeature("Diffuse"), late);
	EXPECT_EQ(material->FindFeature("Atlas"), nullptr);
	EXPECT_NE(material->FindFeatureDesc("Atlas"), nullptr);

	EXPECT_TRUE(cache->HasMaterial(""));
	EXPECT_FALSE(cache->HasMaterial("qw_m.qwma"));
	// No material cache carried this path before, so the same question gets a different answer on
	// either side of this assignment.
	b->m_MaterialPath = CString("qw_m.qwma");
	EXPECT_TRUE(cache->HasMaterial("qw_m.qwma"));
	// Only the name and path of an entry are compared: "Glow" counts as present although its
	// feature is null.
	EXPECT_TRUE(cache->HasFeature("Glow", path));
	EXPECT_TRUE(cache->HasFeature("Diffuse", "tests/interfaces/qw_other.qwri"));
	// Both strings occur in the cache, but not in one entry. The arguments are the name and then
	// the path, and the next check swaps them to show that the order counts.
	EXPECT_FALSE(cache->HasFeature("Glow", "tests/interfaces/qw_other.qwri"));
	EXPECT_FALSE(cache->HasFeature(path, "Glow"));
	material->m_RendererFeatures.Clear();
}

TEST_F(RendererMaterials, Load)
{
	CMaterialFile	material("tests/materials/qw_load.qwma");
	// Gives the material one mandatory feature, so the loaded material has something to resolve
	// and to find.
	material.AddFeature("Basic", true, false, {});
	QwTest::CScopedCapture	log;
	EXPECT_EQ(CParticleRendererMaterial::Load(CString(), Context()), nullptr);
	EXPECT_EQ(Errors(log->Messages()), std::vector<std::string>{});
	EXPECT_EQ(CParticleRendererMaterial::Load(CString("tests/materials/qw_none.qwma"), Context()), nullptr);
	// The fixture's own file can be loaded but holds no renderer material, which gives "Invalid"
	// where the missing file gave "Failed loading".
	EXPECT_EQ(CParticleRendererMaterial::Load(m_File->Get()->Path(), Context()), nullptr);
	// The log isn't cleared in between. It was still empty after the empty path, so exactly these
	// two lines remain, in call order.
	EXPECT_EQ(Errors(log->Messages()), (std::vector<std::string>{ "Failed loading renderer material \"tests/materials/qw_none.qwma\"",
																  "Invalid renderer material file \"" + Str(m_File->Get()->Path()) + "\"" }));
	bool	already = false;
	PParticleRendererMaterial	loaded = CParticleRendererMaterial::Load(CString(material.Path()), Context(), &already);
	// Load returns the object that is already in memory, not a second copy, so edits made through
	// either pointer are shared.
	ASSERT_EQ(loaded, material.Material());
	EXPECT_TRUE(already);
	// The test makes no resolve call after Load, so callers can look features up straight away.
	EXPECT_TRUE(loaded->FeaturesResolved());
	EXPECT_EQ(loaded->FindFeature("Basic"), material.Feature(0));
	EXPECT_TRUE(loaded->FeatureDesc(0)->IsFullyResolved());
}

TEST_F(RendererMaterials, Queries)
{
	struct SCase
	{
		std::vector<std::pair<const char*, bool>>	m_Features;		// name, mandatory
		u32		m_Class;
		u32		m_Optional;
	};
	// The class comes from the exact name of a geometry feature. With ribbon listed ahead of
	// billboard the answer is ribbon. In the light case "Diffuse" comes first and doesn't end the
	// search, and its two non-mandatory features give 2. A name in other case or with an extra
	// letter matches nothing and leaves Renderer_None, yet the non-mandatory one is still counted
	// as optional.
	const SCase	cases[] = {
		{ {}, Renderer_None, 0 },
		{ { { "GeometryRibbon", true }, { "GeometryBillboard", true } }, Renderer_Ribbon, 0 },
		{ { { "Diffuse", false }, { "GeometryLight", true }, { "Glow", false } }, Renderer_Light, 2 },
		{ { { "geometrybillboard", false }, { "GeometryBillboardX", true } }, Renderer_None, 1 },
		{ { { "GeometrySound", true } }, Renderer_Sound, 0 },
		{ { { "GeometryTriangle", true } }, Renderer_Triangle, 0 },
		{ { { "GeometryDecal", true } }, Renderer_Decal, 0 },
		{ { { "GeometryMesh", true } }, Renderer_Mesh, 0 },
	};
	for (const SCase &c : cases)
	{
		CMaterialFile	material;
		for (const auto &f : c.m_Features)
			material.AddFeature(f.first, f.second, false, {});
		EXPECT_EQ(material.Material()->FindRendererClass(), c.m_Class) << c.m_Features.size();
		EXPECT_EQ(material.Material()->OptionalFeatureCount(), c.m_Optional) << c.m_Features.size();
	}

	// Two descriptions of one name: the first answers.
	CMaterialFile	material;
	// The mandatory description goes in first and the optional one second. Index, description and
	// feature lookups must all agree on the first.
	material.AddFeature("Diffuse", true, false, {});
	material.AddFeature("Diffuse", false, false, {});
	CParticleRendererMaterial	*m = material.Material();
	EXPECT_EQ(m->FindFeatureIndex("Diffuse"), 0u);
	EXPECT_EQ(m->FindFeatureDesc("Diffuse"), m->FeatureDesc(0));
	EXPECT_EQ(m->FindFeature("Diffuse"), material.Feature(0));
	// A missing name gives kInvalidIndex from the index lookup and null from the other two. The
	// index has to be tested before it is passed to FeatureDesc.
	EXPECT_EQ(m->FindFeatureIndex("Glow"), kInvalidIndex);
	EXPECT_EQ(m->FindFeatureDesc("Glow"), nullptr);
	EXPECT_EQ(m->FindFeature("Glow"), nullptr);
	EXPECT_TRUE(m->HasFeature("Diffuse"));
	EXPECT_FALSE(m->HasFeature("Glow"));
}

TEST_F(RendererMaterials, AddFeature)
{
	CInterfaceFile	interfaceFile("tests/interfaces/qw_add.qwri");
	CParticleRendererFeature	*diffuse = interfaceFile.NewFeature("Diffuse");
	CParticleRendererFeature	*atlas = interfaceFile.NewFeature("Atlas");
	interfaceFile.NewInterface({ diffuse, atlas });
	const CString	path = interfaceFile.Path();
	CScratchFile	file("tests/materials/qw_add.qwma");
	PParticleRendererMaterial	material = file.New<CParticleRendererMaterial>();
	u32	notified = 0;
	// The listener stores a plain pointer to this local, which is destroyed before the material.
	// It must be removed before the test ends.
	struct SCounter { u32 *m_Count; void On(CParticleRendererMaterial *) { ++*m_Count; } } counter{ &notified };
	const auto	listener = CParticleRendererMaterial::CListeners::Make<SCounter, &SCounter::On>(&counter);
	ASSERT_TRUE(material->Listeners().Add(listener));
	// Lists the names in order with "?" after an unresolved one, so a single comparison covers
	// position, duplicates and resolution.
	auto	names = [&]() {
		std::vector<std::string>	v;
		for (u32 i = 0; i < material->FeatureDescCount(); ++i)
			v.push_back(Str(material->FeatureDesc(i)->m_RendererFeatureName) + (material->FeatureDesc(i)->IsResolved() ? "" : "?"));
		return v;
	};
	QwTest::CScopedCapture	log;

	EXPECT_FALSE(material->AddFeature(CString(), CString("Diffuse"), true));
	EXPECT_FALSE(material->AddFeature(path, CString(), true));
	EXPECT_TRUE(material->AddFeature(path, CString("Diffuse"), true));
	// Only the third call changed the material. The two refused for an empty path or name must not
	// have notified anyone.
	EXPECT_EQ(notified, 1u);
	const u32	objects = file.Get()->ObjectCount();
	EXPECT_FALSE(material->AddFeature(path, CString("Atlas"), false, 2));		// above the count: nothing changes
	// The position is checked before a description is created; otherwise the refused call would
	// leave an unused object in the file.
	EXPECT_EQ(file.Get()->ObjectCount(), objects);
	EXPECT_TRUE(material->AddFeature(path, CString("Atlas"), false, 1));		// at the count: appended
	// Returns true because the feature is available, but ignores the position and the mandatory
	// flag passed here. The existing description stays mandatory, as checked below.
	EXPECT_TRUE(material->AddFeature(path, CString("Diffuse"), false, 0));		// resolved already: nothing added
	EXPECT_EQ(names(), (std::vector<std::string>{ "Diffuse", "Atlas" }));
	EXPECT_EQ(Errors(log->Messages()), std::vector<std::string>{});
	// A feature the interface lacks is added unresolved (and reported); a second
	// call finds it unresolved and adds another one, here in front.
	EXPECT_FALSE(material->AddFeature(path, CString("Glow"), false));
	// False doesn't mean that nothing changed: the description is in the list and listeners were
	// told. Each repeated call adds one more, at the given position or at the end when none is
	// given.
	EXPECT_FALSE(material->AddFeature(path, CString("Glow"), false, 0));
	EXPECT_EQ(names(), (std::vector<std::string>{ "Glow?", "Diffuse", "Atlas", "Glow?" }));
	EXPECT_EQ(Errors(log->Messages()).size(), 2u);
	// The "Glow" put in front moved "Diffuse" from 0 to 1 and "Atlas" from 1 to 2.
	EXPECT_EQ(material->FeatureDesc(1)->m_Mandatory, true);
	EXPECT_EQ(material->FeatureDesc(2)->m_Mandatory, false);
	// "Atlas" and the two unresolved "Glow" descriptions: an optional feature is counted whether
	// or not it resolved.
	EXPECT_EQ(material->OptionalFeatureCount(), 3u);
	// One notification for each description added: "Diffuse", "Atlas", "Glow", "Glow". The call
	// above the count and the one already resolved add none.
	EXPECT_EQ(notified, 4u);
	material->Listeners().Remove(listener);
}

// The baker's removals take every copy out of the effect file, the material
// node graph excepted.
TEST_F(RendererMaterials, DestroyLeavesNoOrphans)
{
	CInterfaceFile	effect("tests/effects/qw_rebuild.qwfx");
	CScratchFile	&file = effect.Scratch();
	// Measured before anything is built, so the expected counts don't depend on what an empty
	// scratch file already holds.
	const u32	before = file.Get()->ObjectCount();
	// Builds one complete entry with a hole in both of its lists, since the removals must step
	// over null links. Whatever is added here must also be added to kPerMaterialCache.
	auto	materialCache = [&](const char *path) {
		PParticleRendererMaterial	material = file.New<CParticleRendererMaterial>();
		// The graph is the one object that outlives its material in the file, so it is counted
		// apart from the rest.
		material->m_NodeGraph = file.New<CParticleNodeGraph>().Get();
		PParticleRendererFeatureDesc	d0 = NewDesc(file, "qw_i.qwri", "A");
		PParticleRendererFeatureDesc	d1 = NewDesc(file, "qw_i.qwri", "B");
		material->m_RendererFeatures = Links<CParticleRendererFeatureDesc>({ d0.Get(), nullptr, d1.Get() });
		PRendererMaterialCache	entry = file.New<CRendererMaterialCache>();
		entry->m_MaterialPath = CString(path);
		entry->m_Material = material.Get();
		for (const char *name : { "A", "B" })
		{
			PRendererFeatureCache	fc = file.New<CRendererFeatureCache>();
			fc->m_FeatureName = CString(name);
			EXPECT_TRUE(Set(fc.Get(), "RendererFeature", HBO::TClassLink<CParticleRendererFeature>(effect.NewFeature(name))));
			entry->m_RendererFeaturesCache.PushBack(fc.Get());
		}
		entry->m_RendererFeaturesCache.PushBack(nullptr);
		return entry;
	};
	const u32	kGraphsPerMaterial = 1;
	// Each material cache: itself, a material with its graph and two
	// descriptions, two feature caches, each feature with three exports.
	const u32	kPerMaterialCache = 1 + 1 + kGraphsPerMaterial + 2 + 2 * (1 + 1 + 3);

	PEffectMaterialsCache	cache = file.New<CEffectMaterialsCache>();
	cache->m_Materials = Links<CRendererMaterialCache>({ materialCache("qw_a.qwma").Get(), materialCache("qw_b.qwma").Get() });
	// The cache and its two entries add 1 + 30 objects. After Destroy only the two graphs are
	// left, so 29 must have gone, the cache itself among them.
	ASSERT_EQ(file.Get()->ObjectCount(), before + 1 + 2 * kPerMaterialCache);
	cache->Destroy();
	EXPECT_EQ(file.Get()->ObjectCount(), before + 2 * kGraphsPerMaterial);
	// The local reference keeps the cache alive in memory after its removal, so it can still be
	// asked. It then has no entries and belongs to no file.
	EXPECT_EQ(cache->EntryCount(), 0u);
	EXPECT_EQ(cache->File(), nullptr);

	// Each level on its own.
	const u32	graphsLeft = file.Get()->ObjectCount();
	// The levels are removed from the inside out. Starting with the entry would take its feature
	// caches and material along and leave nothing to count separately.
	PRendererMaterialCache	entry = materialCache("qw_c.qwma");
	CRendererFeatureCache	*fc = entry->FeatureCache(0);
	// Fetched before the first removal, so the lookup doesn't depend on what destroying its
	// neighbour does to the list.
	const PRendererFeatureCache	fc1 = entry->FeatureCache(1);
	CParticleRendererFeature	*feature = fc->Feature();
	feature->Destroy();
	// The feature takes its toggle and two properties with it: 15 - 4 leaves 11.
	EXPECT_EQ(file.Get()->ObjectCount(), graphsLeft + kPerMaterialCache - 4);
	EXPECT_EQ(fc->Feature(), nullptr);		// links to the removed feature are gone
	fc->Destroy();
	// Its feature is already gone, so this feature cache removes only itself.
	EXPECT_EQ(file.Get()->ObjectCount(), graphsLeft + kPerMaterialCache - 5);
	fc1->Destroy();
	// This one still has its feature and removes five objects: itself, the feature and three
	// exports. That brings the total to 10.
	EXPECT_EQ(file.Get()->ObjectCount(), graphsLeft + kPerMaterialCache - 10);
	entry->Material()->Destroy();
	// The material goes with its two descriptions but leaves its graph, so the entry and the graph
	// are the 2 objects left of 15.
	EXPECT_EQ(file.Get()->ObjectCount(), graphsLeft + kPerMaterialCache - 13);
	entry->Destroy();
	EXPECT_EQ(file.Get()->ObjectCount(), graphsLeft + kGraphsPerMaterial);
}
