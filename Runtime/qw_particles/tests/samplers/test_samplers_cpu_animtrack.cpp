// The anim-track CPU sampler: the inline sampler's clip file beside its
// path, its reloads and failed loads, the resource sampler's switches, and
// the "samplerAnimPath" script functions (names, gates, axes, point
// transforms, track information, overrides).
#include "animtrack_test.h"
#include "ps_updater_cpu.h"
#include "ps_sampler_test_context.h"
#include "resource_world.h"

#include "ps_samplers_curve.h"
#include "ps_scripts_cpu.h"
#include "hbo_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QwAnimTrackTest;

namespace
{
	typedef CParticleSamplerCPU_AnimTrack	CSampler;

	//----------------------------------------------------------------------------
	// Inline samplers and their clip files

	class AnimTrackSamplerCPU : public QwResourceTest::ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			// The animation classes belong to libraries the particles scope does not start.
			for (auto [handler, reg] : { std::pair<HBO::CHandler*, bool (*)()>{ CSamplerCurve::m_Handler, &CSamplerCurve::RegisterHandler },
										 { CAnimationTrack::m_Handler, &CAnimationTrack::RegisterHandler },
										 { CAnimationClip::m_Handler, &CAnimationClip::RegisterHandler } })
			{
				// A class that already has a handler is left alone. Only those registered here are
				// remembered, so TearDown does not remove a handler it does not own.
				if (handler == nullptr)
				{
					ASSERT_TRUE(reg());
					m_Registered.push_back(reg);
				}
			}
			// Inline samplers ask the manager for a mesh resource at their path in order to hear
			// about reloads; this handler answers such requests and counts what is still held.
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CResourceMesh>(&m_Meshes));
			m_Updater = Mem::New<CParticleUpdater_CPU>(nullptr);
		}
		// Undoes SetUp from the outside in: the updater, the mesh handler, the base fixture, and
		// last the animation classes in reverse order of registration, which is clip, track, curve
		// when all three were added here.
		void	TearDown() override
		{
			m_Updater = nullptr;
			m_Manager.Mapper().UnregisterHandler<CResourceMesh>(&m_Meshes);
			ResourceDescTest::TearDown();
			for (auto it = m_Registered.rbegin(); it != m_Registered.rend(); ++it)
			{
				// The list holds the register functions, so the matching unregister function is
				// found by comparing addresses.
				if (*it == &CAnimationClip::RegisterHandler)
					CAnimationClip::UnregisterHandler();
				else if (*it == &CAnimationTrack::RegisterHandler)
					CAnimationTrack::UnregisterHandler();
				else
					CSamplerCurve::UnregisterHandler();
			}
		}

		// A ".qwan" file of one clip: stream i holds curves of the given
		// semantics keyed from time 0 to i + 1, and has the length 10 (i + 1).
		void	WriteClip(const char *path, std::initializer_list<std::vector<const char*>> streams)
		{
			// The clip is built under one fixed source path and written to the wanted path at the
			// end, so rewriting a clip goes through the same steps as creating it.
			const PBaseObjectFile	file = m_Context->FindOrCreateFile(CString("tests/clip_source.qwan"));
			ASSERT_NE(file, nullptr);
			const PAnimationClip	clip = HBO::CContext::NewObject<CAnimationClip>(file.Get());
			ASSERT_NE(clip, nullptr);
			u32	i = 0;
			for (const std::vector<const char*> &semantics : streams)
			{
				const PAnimationTrack	track = HBO::CContext::NewObject<CAnimationTrack>(file.Get());
				ASSERT_NE(track, nullptr);
				for (const char *semantic : semantics)
				{
					const PSamplerCurve	curve = HBO::CContext::NewObject<CSamplerCurve>(file.Get());
					ASSERT_NE(curve, nullptr);
					curve->m_BindingSemantic = semantic;
					// The key range and the track length differ on purpose: stream 2 has keys from
					// 0 to 3 but a length of 30, so a mix-up of the two shows in the results.
					const float	end = float(i + 1);
					Keys(*curve, { { 0.0f, 1.0f, 2.0f, 3.0f }, { end, 1.0f, 2.0f, 3.0f } });
					ASSERT_NE(track->m_Channels.PushBack(HBO::TClassLink<CSamplerCurve>(curve.Get())), kInvalidIndex);
				}
				track->m_TrackLength = 10.0f * float(i + 1);
				ASSERT_NE(clip->m_EntityStreams.PushBack(HBO::TClassLink<CAnimationTrack>(track.Get())), kInvalidIndex);
				++i;
			}
			ASSERT_TRUE(HBO::CContext::WriteFileToFileSystem(&m_Fs, file.Get(), CString(path), false));
			// Each call builds in the same source path, so the file is unloaded before the next
			// call asks for it.
			file->Unload();
		}

		// Creates a sampler from a path alone, without a resource. The cast back to CSampler
		// relies on the entry being of the anim-track type. A null updater or manager is a valid
		// argument and leaves the sampler without a clip.
		TRefPtr<CSampler>	Inline(const char *path, CParticleUpdater_CPU *updater, CResourceManager *manager)
		{
			const SParticleDeclaration::SSampler	entry(CString(path), SParticleDeclaration::SSampler::SamplerType_AnimTrack);
			PParticleSamplerCPU	s;
			CSampler::Create(s, updater, 0, entry, manager);
			return static_cast<CSampler*>(s.Get());
		}

		// Meant for inline samplers, which own a default track descriptor. A resource sampler has
		// null in this member and answers through SamplerDescriptor() instead.
		static const CTrackDefault	*Own(const CSampler &s) { return static_cast<const CTrackDefault*>(s.m_SamplerDescriptor.Get()); }

		QwResourceTest::TTestHandler<CResourceMesh>	m_Meshes;
		TRefPtr<CParticleUpdater_CPU>				m_Updater;
		std::vector<bool (*)()>						m_Registered;
	};

	// Paths under "alias/" stand for the same path under "fx/".
	void	RemapAlias(void *, CString &path, bool &, CMessageStream &)
	{
		const std::string	p = path.Str();
		// Searching backwards from position 0 can match only at the start, so this is a prefix
		// test. The prefix has 6 characters: "alias/walk.fbx" becomes "fx/walk.fbx".
		if (p.rfind("alias/", 0) == 0)
			path = CString(("fx/" + p.substr(6)).c_str());
	}
}

TEST_F(AnimTrackSamplerCPU, InlineSamplerBindsTheClipBesideItsPathAndFollowsReloads)
{
	WriteClip("fx/run.qwan", { { "Translation", "Rotation" }, { "Color" }, { "Scale" } });
	// The declared path names the ".fbx" source, while the clip read is the ".qwan" file of the
	// same name.
	TRefPtr<CSampler>	s = Inline("fx/run.fbx", m_Updater.Get(), &m_Manager);
	ASSERT_NE(s, nullptr);
	EXPECT_STREQ(s->KindName(), "Animtrack");
	// All three switches are on. The bits are 1 for translation, 2 for rotation and 4 for scale,
	// as the resource test below shows by turning them off one at a time.
	EXPECT_EQ(s->TransformFlags(), 7u);
	EXPECT_EQ(std::string(s->m_AnimPath.Str()), "fx/run.qwan");
	ASSERT_NE(s->m_Animation, nullptr);
	ASSERT_NE(Own(*s), nullptr);
	EXPECT_EQ(s->SamplerDescriptor(), Own(*s));
	EXPECT_EQ(s->MemoryFootprint().m_Counters[0], sizeof(CSampler));
	// The "Color"-only stream is no track: the third stream is track 1, scale only.
	ASSERT_EQ(Own(*s)->GetTrackCount(), 2u);
	EXPECT_NE(Own(*s)->m_Tracks[0].m_Translation, nullptr);
	EXPECT_NE(Own(*s)->m_Tracks[0].m_Rotation, nullptr);
	EXPECT_EQ(Own(*s)->m_Tracks[1].m_Translation, nullptr);
	EXPECT_EQ(Own(*s)->m_Tracks[1].m_Rotation, nullptr);
	// Track 1 comes from stream 2, whose keys end at 2 + 1 = 3 and whose length is 10 * 3 = 30.
	// The skipped stream shifts the track index but not these values.
	EXPECT_EQ(Own(*s)->m_Tracks[1].m_TimeRange, CFloat2(0.0f, 3.0f));
	EXPECT_EQ(Own(*s)->GetTrackLength(1), 30.0f);
	// The mesh handler serves the path for its reload notices.
	ASSERT_NE(s->m_AnimResource.Get(), nullptr);
	CResourceMesh	*mesh = s->m_AnimResource.Get();
	// The sampler is the single subscriber; the broadcasts below reach it through this list.
	EXPECT_EQ(mesh->m_OnReloaded.Count(), 1u);
	EXPECT_TRUE(m_Log->Take().empty());

	// One more stream, then a file without a clip.
	WriteClip("fx/run.qwan", { { "Translation", "Rotation" }, { "Color" }, { "Scale" }, { "Rotation" } });
	mesh->m_OnReloaded.Broadcast(mesh);
	// Four streams less the "Color" one leave three tracks, so a reload rebuilds the track list
	// from the new file.
	EXPECT_EQ(Own(*s)->GetTrackCount(), 3u);
	m_Fs.Put("fx/run.qwan", "");
	mesh->m_OnReloaded.Broadcast(mesh);
	EXPECT_EQ(s->m_Animation, nullptr);
	// The descriptor itself outlives the failed reload and merely has no tracks, so the sampler
	// still has one to answer from.
	EXPECT_EQ(Own(*s)->GetTrackCount(), 0u);

	// Destruction leaves the resource's list and hands the resource back.
	const TRefPtr<CResourceMesh>	keep = mesh;
	s = nullptr;
	EXPECT_EQ(keep->m_OnReloaded.Count(), 0u);
	// Nothing is held by the handler any more, although the test's own reference keeps the object
	// alive.
	EXPECT_EQ(m_Meshes.Held(), 0);
}

TEST_F(AnimTrackSamplerCPU, FailedLoadsLogOnceWithTheDeclaredPathAndNothingLoadsWithoutTheMeans)
{
	// With this delegate the declared path and the loaded path differ, which lets the checks below
	// tell which of the two is used where.
	m_Manager.SetRemapDelegate(nullptr, &RemapAlias);
	WriteClip("fx/walk.qwan", { { "Scale" } });
	{
		// The remapped path loads, with the extension replaced.
		const TRefPtr<CSampler>	s = Inline("alias/walk.fbx", m_Updater.Get(), &m_Manager);
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(std::string(s->m_AnimPath.Str()), "fx/walk.qwan");
		EXPECT_EQ(Own(*s)->GetTrackCount(), 1u);
		EXPECT_TRUE(m_Log->Take().empty());
	}
	{
		const TRefPtr<CSampler>	s = Inline("alias/missing.fbx", m_Updater.Get(), &m_Manager);
		ASSERT_NE(s, nullptr);
		// The path is remapped first and then gets its new extension, and it stays recorded
		// although the load fails.
		EXPECT_EQ(std::string(s->m_AnimPath.Str()), "fx/missing.qwan");
		EXPECT_EQ(Own(*s)->GetTrackCount(), 0u);
		// The message names the path as declared, not the remapped one. Comparing the whole list
		// also shows that the failure is logged a single time.
		EXPECT_EQ(m_Log->Take(), (std::vector<std::string>{ "3:Animtrack sampler: failed loading animtrack resource \"alias/missing.fbx\"" }));
	}
	// An empty path, no updater or no manager: nothing loads, nothing is said.
	const struct { const char *m_Path; bool m_Updater; bool m_Manager; }	cases[] =
	{
		{ "", true, true }, { "fx/walk.fbx", false, true }, { "fx/walk.fbx", true, false },
	};
	for (const auto &c : cases)
	{
		const TRefPtr<CSampler>	s = Inline(c.m_Path, c.m_Updater ? m_Updater.Get() : nullptr, c.m_Manager ? &m_Manager : nullptr);
		ASSERT_NE(s, nullptr);
		// Here the path stays empty, unlike after a failed load, where it names the file that was
		// tried.
		EXPECT_TRUE(s->m_AnimPath.Empty());
		EXPECT_EQ(s->m_Animation, nullptr);
		EXPECT_EQ(s->m_AnimResource.Get(), nullptr);
		EXPECT_EQ(Own(*s)->GetTrackCount(), 0u);
		// The switches of an inline sampler are on even when it has nothing to play.
		EXPECT_EQ(s->TransformFlags(), 7u);
	}
	EXPECT_TRUE(m_Log->Take().empty());
	m_Manager.SetRemapDelegate(nullptr, nullptr);
}

TEST_F(AnimTrackSamplerCPU, ResourceSamplersCopyTheSwitchesAndFollowTheResource)
{
	const PResourceDescriptor_AnimTrack	desc = New<CResourceDescriptor_AnimTrack>();
	ASSERT_NE(desc, nullptr);
	ASSERT_TRUE(desc->Build());
	// Changed before the sampler is created, so creation has to pick it up: without the scale bit,
	// 7 becomes 3.
	desc->m_TransformScale = false;
	const TRefPtr<CSampler>	s = CSampler::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->TransformFlags(), 3u);
	EXPECT_EQ(s->m_SamplerDescriptor, nullptr);
	// A resource sampler owns no descriptor and hands out the one of its resource, so both refer
	// to the same tracks.
	EXPECT_EQ(s->SamplerDescriptor(), desc->m_SamplerDescriptor.Get());
	desc->m_TransformRotate = false;
	// The sampler holds its own copy of the switches, and this call reads them again from the
	// resource. With rotation off as well, 3 becomes 1.
	EXPECT_TRUE(s->_CopyResourceSettings());
	EXPECT_EQ(s->TransformFlags(), 1u);
	// Without a resource nothing is inherited; a declaration naming a resource makes a resource sampler.
	EXPECT_EQ(CSampler::CreateFromResource(nullptr, nullptr, kInvalidIndex, 0)->TransformFlags(), 0u);
	SParticleDeclaration::SSampler	entry(CStringId(), desc.Get());
	// The same Create that makes inline samplers takes the resource route when the entry names
	// one; neither an updater nor a path is needed for it.
	PParticleSamplerCPU	fromEntry;
	CSampler::Create(fromEntry, nullptr, 0, entry, &m_Manager);
	ASSERT_NE(fromEntry, nullptr);
	EXPECT_EQ(fromEntry->ResourceDescriptor(), desc.Get());
	// Flags of 1 match the resource's present switches; an inline sampler would start with 7.
	EXPECT_EQ(static_cast<CSampler*>(fromEntry.Get())->TransformFlags(), 1u);
}

//----------------------------------------------------------------------------
// Script functions

namespace
{
	using namespace QwSamplersTest;

	// Fixture for the script functions: they are looked up by name in the registered binding table
	// and called with raw slots, on a sampler that has no path or resource. The tracks are built
	// by hand and put in place of the sampler's descriptor, so no file is involved.
	class AnimTrackFunctions : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Ctx.Setup(2));
			const SParticleDeclaration::SSampler	entry(CStringId(), nullptr);
			PParticleSamplerCPU	s;
			CSampler::Create(s, nullptr, 0, entry, nullptr);
			ASSERT_NE(s, nullptr);
			m_Sampler = static_cast<CSampler*>(s.Get());
			// One track: translation (1, 2, 3), a quarter turn about Z, scale 2.
			m_Own.AddTrack(m_Own.NewConstant(CFloat3(1.0f, 2.0f, 3.0f)), m_Own.NewConstant(CFloat3(0.0f, 0.0f, 90.0f)), m_Own.NewConstant(CFloat3(2.0f)), 4.0f);
			// The sampler functions read their tracks from this descriptor, so assigning another
			// one, as some tests do, swaps the tracks without touching the switches.
			m_Sampler->m_SamplerDescriptor = m_Own.m_Desc;
		}

		// The slots are untyped and must follow the binding's order: result view, sampler, the
		// inputs in the order of the name, and the context last for a "_pCtxI" form. A null
		// sampler is a valid slot.
		static bool	Call(const char *name, std::initializer_list<void*> slots)
		{
			return CallBinding(("samplerAnimPath:" + std::string(name)).c_str(), slots);
		}

		CSamplerTestContext	m_Ctx;
		// As a member, the scope registers the functions before SetUp runs and keeps them for the
		// whole test.
		CBindingTableScope	m_Bindings{ &ParticleScript::CPU::RegisterAnimTrackSamplerFunctions };
		STrackWorld			m_Own;
		TRefPtr<CSampler>	m_Sampler;
	};

	// Sets the global coordinate frame for one block and puts the former one back in the
	// destructor, so an assertion that leaves the block early cannot carry the frame into later
	// tests.
	struct SFrameScope
	{
		explicit SFrameScope(ECoordinateFrame frame) : m_Saved(CCoordinateFrame::GlobalFrame()) { CCoordinateFrame::SetGlobalFrame(frame); }
		~SFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
		ECoordinateFrame	m_Saved;
	};

	// The tolerance is there for results that went through a rotation, which are not exact.
	void	ExpectNear3(const CFloat3 &a, const CFloat3 &b, const std::string &what)
	{
		for (u32 k = 0; k < 3; ++k)
			EXPECT_NEAR(a[k], b[k], 1e-5f) << what << " component " << k;
	}
}

TEST_F(AnimTrackFunctions, SeventyNamesInRegistrationOrderAllBound)
{
	// 35 names, each registered plain and with "_pCtxI", make the 70 entries.
	const char	*bases[] = { "samplePosition_float", "samplePosition_float_int", "sampleScale_float", "sampleScale_float_int",
							 "sampleOrientation_float", "sampleOrientation_float_int", "transform_float3_float", "transform_float3_float_int",
							 "translate_float3_float", "translate_float3_float_int", "rotate_float3_float", "rotate_float3_float_int",
							 "scale_float3_float", "scale_float3_float_int", "axisSide_float", "axisSide_float_int", "axisVertical_float",
							 "axisVertical_float_int", "axisDepth_float", "axisDepth_float_int", "axisLeft_float", "axisLeft_float_int",
							 "axisRight_float", "axisRight_float_int", "axisDown_float", "axisDown_float_int", "axisUp_float", "axisUp_float_int",
							 "axisBackward_float", "axisBackward_float_int", "axisForward_float", "axisForward_float_int", "trackCount",
							 "trackDuration_int", "trackLength_int" };
	std::vector<std::string>	golden;
	// The suffix is the outer loop: all plain forms come first, so entry i and entry i + 35 are
	// the two forms of one function.
	for (const char *suffix : { "", "_pCtxI" })
		for (const char *base : bases)
			golden.push_back(std::string(base) + suffix);
	const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::AnimTrackFunctionEntries();
	ASSERT_EQ(entries.Count(), 70u);
	for (u32 i = 0; i < 70; ++i)
	{
		EXPECT_STREQ(entries[i].m_Prefix, "samplerAnimPath") << i;
		EXPECT_EQ(std::string(entries[i].m_Name), golden[i]) << i;
		Compiler::SCPUBinding	found;
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(("samplerAnimPath:" + golden[i]).c_str()), found)) << golden[i];
		// The lookup by name must lead to the very function of the entry, which also catches two
		// entries that share a name.
		EXPECT_EQ(found.m_Function, entries[i].m_Binding.m_Function) << golden[i];
	}
}

TEST_F(AnimTrackFunctions, InheritanceSwitchesGateTheSampledValues)
{
	// Position and scale become neutral, 0 and 1, only when all three switches are off. With
	// rotation alone on (flags 2) they still come from the track, and with translation and scale
	// on (flags 5) only the orientation is dropped.
	const struct { bool m_T, m_R, m_S; CFloat3 m_Position, m_Scale; bool m_Rotated; }	cases[] =
	{
		{ false, false, false, CFloat3(0.0f), CFloat3(1.0f), false },
		{ true, false, true, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(2.0f), false },	// only the orientation is gated
		{ false, true, false, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(2.0f), true },
		{ true, true, true, CFloat3(1.0f, 2.0f, 3.0f), CFloat3(2.0f), true },
	};
	const float	cursors[3] = { 0.0f, 0.5f, 1.0f };
	CCursorsIn	c(cursors, 3);
	for (const auto &k : cases)
	{
		m_Sampler->m_TransformTranslate = k.m_T;
		m_Sampler->m_TransformRotate = k.m_R;
		m_Sampler->m_TransformScale = k.m_S;
		const std::string	what = std::to_string(m_Sampler->TransformFlags());
		// The -1 values are none of the expected results, so an element that a function leaves
		// unwritten shows up.
		std::vector<CFloat3>		pos(3, CFloat3(-1.0f)), scale(3, CFloat3(-1.0f));
		std::vector<CQuaternion>	rot(3, CQuaternion(-1.0f, -1.0f, -1.0f, -1.0f));
		TStridedMemoryView<CFloat3>		pv = ViewOf(pos), sv = ViewOf(scale);
		TStridedMemoryView<CQuaternion>	rv = ViewOf(rot);
		ASSERT_TRUE(Call("samplePosition_float", { &pv, m_Sampler.Get(), &c }));
		// No override is set here, so the context form has to give the sampler's own values like
		// the plain forms around it.
		ASSERT_TRUE(Call("sampleScale_float_pCtxI", { &sv, m_Sampler.Get(), &c, m_Ctx.Context() }));
		ASSERT_TRUE(Call("sampleOrientation_float", { &rv, m_Sampler.Get(), &c }));
		const CQuaternion	expected = k.m_Rotated ? AxisAngle(CFloat3(0.0f, 0.0f, 1.0f), 90.0f) : CQuaternion();
		for (u32 i = 0; i < 3; ++i)
		{
			ExpectNear3(pos[i], k.m_Position, what + " position");
			ExpectNear3(scale[i], k.m_Scale, what + " scale");
			for (u32 j = 0; j < 4; ++j)
				EXPECT_NEAR(rot[i][j], expected[j], 1e-5f) << what;
		}
	}
}

TEST_F(AnimTrackFunctions, AxesAreTheFramesAxesCarriedByTheTrackRotation)
{
	const float	cursor = 0.5f;
	// A stride of 0 serves the one cursor value to both elements.
	CCursorsIn	c(&cursor, 2, 0);
	std::vector<CFloat3>	out(2);
	TStridedMemoryView<CFloat3>	ov = ViewOf(out);
	// Rotation on: the up axis turns a quarter about Z.
	ASSERT_TRUE(Call("axisUp_float", { &ov, m_Sampler.Get(), &c }));
	// A quarter turn about Z takes (0, 1, 0) to (-1, 0, 0), so up is Y in the frame in force here.
	// The length stays 1: the track's scale of 2 does not act on axes.
	ExpectNear3(out[1], CFloat3(-1.0f, 0.0f, 0.0f), "axisUp");
	// Rotation off: the frame's own axes, whatever the track does.
	m_Sampler->m_TransformRotate = false;
	// Both frames have Z up but differ in handedness. Side and vertical have the same fixed result
	// in both; up and forward are compared with what the frame itself reports.
	for (ECoordinateFrame frame : { Right_Handed_Z_Up, Left_Handed_Z_Up })
	{
		const SFrameScope	scope(frame);
		const struct { const char *m_Name; CFloat3 m_Expected; }	axes[] =
		{
			{ "axisSide_float", CFloat3(1.0f, 0.0f, 0.0f) },
			{ "axisVertical_float", CFloat3(0.0f, 0.0f, 1.0f) },
			{ "axisUp_float", CCoordinateFrame::AxisVector(Axis_Up, frame) },
			{ "axisForward_float_pCtxI", CCoordinateFrame::AxisVector(Axis_Forward, frame) },
		};
		for (const auto &a : axes)
		{
			// Clears the previous axis so that it cannot pass for the new one. The size stays 2,
			// so the vector keeps its storage and the view taken above remains valid.
			out.assign(2, CFloat3(-9.0f));
			const std::string	name(a.m_Name);
			if (name.find("_pCtxI") != std::string::npos)
				ASSERT_TRUE(Call(a.m_Name, { &ov, m_Sampler.Get(), &c, m_Ctx.Context() }));
			else
				ASSERT_TRUE(Call(a.m_Name, { &ov, m_Sampler.Get(), &c }));
			for (u32 i = 0; i < 2; ++i)
				EXPECT_EQ(out[i], a.m_Expected) << a.m_Name << " in frame " << u32(frame);
		}
	}
}

TEST_F(AnimTrackFunctions, PointTransformsByKindAndTheirResultShape)
{
	const float		cursor = 0.5f;
	const CFloat3	point(1.0f, 0.0f, 0.0f);
	CCursorsIn		c(&cursor, 1, 0);
	CPointsIn		p(&point, 1, 0);
	// For transform the order is scale, rotate, translate: (1, 0, 0) becomes (2, 0, 0), the
	// quarter turn makes it (0, 2, 0), and adding (1, 2, 3) gives (1, 4, 3). The other three rows
	// apply one step each to the same point.
	const struct { const char *m_Name; CFloat3 m_Expected; }	cases[] =
	{
		{ "transform_float3_float", CFloat3(1.0f, 4.0f, 3.0f) },	// (2, 0, 0), turned, moved
		{ "translate_float3_float", CFloat3(2.0f, 2.0f, 3.0f) },
		{ "rotate_float3_float", CFloat3(0.0f, 1.0f, 0.0f) },		// the translation is not applied
		{ "scale_float3_float", CFloat3(2.0f, 0.0f, 0.0f) },
	};
	for (const auto &k : cases)
	{
		CFloat3	out(-9.0f);
		TStridedMemoryView<CFloat3>	ov(&out, 1);
		ASSERT_TRUE(Call(k.m_Name, { &ov, m_Sampler.Get(), &p, &c }));
		ExpectNear3(out, k.m_Expected, k.m_Name);
	}
	// A result of stride 16 is not a float3 result: nothing is written.
	CFloat4	wide[3] = { CFloat4(-9.0f), CFloat4(-9.0f), CFloat4(-9.0f) };
	// Views an array of four-float values as float3 elements 16 bytes apart, so the elements are
	// not tightly packed.
	TStridedMemoryView<CFloat3>	strided(reinterpret_cast<CFloat3*>(wide), 3, 16);
	CCursorsIn	c3(&cursor, 3, 0);
	CPointsIn	p3(&point, 3, 0);
	const s32	zero = 0;
	CIndicesIn	i3(&zero, 3, 0);
	// The inputs are in order and the call itself succeeds; that the result was refused can be
	// seen only from the -9 values left in place.
	ASSERT_TRUE(Call("transform_float3_float", { &strided, m_Sampler.Get(), &p3, &c3 }));
	ASSERT_TRUE(Call("transform_float3_float_int_pCtxI", { &strided, m_Sampler.Get(), &p3, &c3, &i3, m_Ctx.Context() }));
	ASSERT_TRUE(Call("axisSide_float", { &strided, m_Sampler.Get(), &c3 }));
	for (const CFloat4 &w : wide)
		EXPECT_EQ(w, CFloat4(-9.0f));
	// Without a sampler the points come back unchanged.
	CFloat3	copied(0.0f);
	TStridedMemoryView<CFloat3>	cv(&copied, 1);
	ASSERT_TRUE(Call("transform_float3_float", { &cv, nullptr, &p, &c }));
	// Copied, not merely left alone: the output started at 0 and now equals the point.
	EXPECT_EQ(copied, point);
}

TEST_F(AnimTrackFunctions, TrackInformationClampsIndicesPerRule)
{
	// Three tracks of durations 1, 2 and 3 and lengths 10, 20 and 30.
	STrackWorld	three;
	// Track k has keys up to k + 1 and a length of 10 * (k + 1), so either value identifies the
	// track that answered.
	for (u32 k = 0; k < 3; ++k)
		three.AddTrack(three.NewCurve({ { 0.0f, 0.0f, 0.0f, 0.0f }, { float(k + 1), 0.0f, 0.0f, 0.0f } }), nullptr, nullptr, 10.0f * float(k + 1));
	m_Sampler->m_SamplerDescriptor = three.m_Desc;
	// Indices are clamped to 0..2: -5 gives track 0 and duration 1, while 99 and 5 give track 2
	// and duration 3. The rule is the same for one index per element and for a single index shared
	// by all.
	const struct { const char *m_Name; std::vector<s32> m_Indices; std::vector<float> m_Durations; }	cases[] =
	{
		{ "per element", { -5, 0, 99 }, { 1.0f, 1.0f, 3.0f } },
		{ "uniform negative", { -1 }, { 1.0f, 1.0f, 1.0f } },
		{ "uniform past the end", { 5 }, { 3.0f, 3.0f, 3.0f } },
	};
	for (const auto &k : cases)
	{
		// One index is shared by all three elements through a stride of 0; otherwise the stride is
		// 4, the size of an s32.
		CIndicesIn	t(k.m_Indices.data(), 3, k.m_Indices.size() == 1 ? 0 : 4);
		std::vector<float>	d(3, -1.0f), l(3, -1.0f);
		TStridedMemoryView<float>	dv = ViewOf(d), lv = ViewOf(l);
		ASSERT_TRUE(Call("trackDuration_int", { &dv, m_Sampler.Get(), &t }));
		ASSERT_TRUE(Call("trackLength_int_pCtxI", { &lv, m_Sampler.Get(), &t, m_Ctx.Context() }));
		EXPECT_EQ(d, k.m_Durations) << k.m_Name;
		// Holds only if the length function, here in its context form, clamps to the same track as
		// the duration function.
		for (u32 i = 0; i < 3; ++i)
			EXPECT_EQ(l[i], 10.0f * k.m_Durations[i]) << k.m_Name;
	}
	// The count functions take no input per element, so the size of the result view alone decides
	// how many values are written; all 64 must be.
	std::vector<s32>	counts(64, -1);
	TStridedMemoryView<s32>	cv = ViewOf(counts);
	ASSERT_TRUE(Call("trackCount", { &cv, m_Sampler.Get() }));
	EXPECT_EQ(counts, std::vector<s32>(64, 3));
	// Without a sampler the count is 0, and it is still written over the 3s of the call before.
	ASSERT_TRUE(Call("trackCount_pCtxI", { &cv, nullptr, m_Ctx.Context() }));
	EXPECT_EQ(counts, std::vector<s32>(64, 0));
	// One track answers for every index.
	m_Sampler->m_SamplerDescriptor = m_Own.m_Desc;
	const s32	indices[3] = { -5, 0, 99 };
	CIndicesIn	t(indices, 3);
	std::vector<float>	d(3, -1.0f);
	TStridedMemoryView<float>	dv = ViewOf(d);
	ASSERT_TRUE(Call("trackDuration_int", { &dv, m_Sampler.Get(), &t }));
	// With a single track, every index clamps to 0. Its curves are constants, which here have a
	// duration of 1, apart from the length of 4 it was given.
	EXPECT_EQ(d, std::vector<float>(3, 1.0f));
}

TEST_F(AnimTrackFunctions, ContextFormsFollowOverridesAndPlainFormsIgnoreThem)
{
	STrackWorld	other;
	// The two tracks hold different values, so a result of 9 also shows that the form without an
	// index reads track 0.
	other.AddTrack(other.NewConstant(CFloat3(9.0f)), nullptr, nullptr);
	other.AddTrack(other.NewConstant(CFloat3(8.0f)), nullptr, nullptr);
	ASSERT_TRUE(m_Ctx.Override(1, other.m_Desc));
	// The first element belongs to 0, which has no override, and the other two to 1, which has
	// one; a single call therefore has to mix both sources.
	m_Ctx.SetParticles({ 0, 1, 1 });
	const float	cursor = 0.5f;
	CCursorsIn	c(&cursor, 3, 0);
	std::vector<CFloat3>	pos(3);
	TStridedMemoryView<CFloat3>	pv = ViewOf(pos);
	// The plain form receives no context and so cannot see the override: all three elements come
	// from the sampler.
	ASSERT_TRUE(Call("samplePosition_float", { &pv, m_Sampler.Get(), &c }));
	EXPECT_EQ(pos, std::vector<CFloat3>(3, CFloat3(1.0f, 2.0f, 3.0f)));
	ASSERT_TRUE(Call("samplePosition_float_pCtxI", { &pv, m_Sampler.Get(), &c, m_Ctx.Context() }));
	EXPECT_EQ(pos, (std::vector<CFloat3>{ CFloat3(1.0f, 2.0f, 3.0f), CFloat3(9.0f), CFloat3(9.0f) }));
	std::vector<s32>	counts(3);
	TStridedMemoryView<s32>	cv = ViewOf(counts);
	ASSERT_TRUE(Call("trackCount_pCtxI", { &cv, m_Sampler.Get(), m_Ctx.Context() }));
	// The count is resolved per particle too: 1 track for the sampler's own descriptor, 2 for the
	// override.
	EXPECT_EQ(counts, (std::vector<s32>{ 1, 2, 2 }));
	ASSERT_TRUE(Call("trackCount", { &cv, m_Sampler.Get() }));
	EXPECT_EQ(counts, std::vector<s32>(3, 1));
	// An override of another kind is not read as an anim track.
	ASSERT_TRUE(m_Ctx.Override(1, Mem::New<CParticleSamplerDescriptor_Curve_Default>(nullptr, nullptr)));
	ASSERT_TRUE(Call("samplePosition_float_pCtxI", { &pv, m_Sampler.Get(), &c, m_Ctx.Context() }));
	EXPECT_EQ(pos, std::vector<CFloat3>(3, CFloat3(1.0f, 2.0f, 3.0f)));
}
