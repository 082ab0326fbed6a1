// The anim-track runtime descriptor and resource descriptor: the binding of
// a clip's tracks, the track file found beside the source, the placement
// matrices rewritten in place, the quality and its listeners, equivalence.
#include "resource_kinds_iv.h"

#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"

#include "containers_failing_alloc.h"
#include "ge_coordinate_frame.h"

#include <cmath>
#include <vector>

namespace
{
	using namespace QwResourceTest;

	typedef CResourceDescriptor_AnimTrack					D;
	typedef CParticleSamplerDescriptor_AnimTrack_Default	SD;

	// Clips built in memory: tracks of named channels, each curve with its
	// cached key-time range.
	struct SChannel { const char *m_Semantic; float m_Start; float m_End; };

	PSamplerCurve	NewCurve(const SChannel &c)
	{
		PSamplerCurve	curve = Mem::New<CSamplerCurve>();
		curve->m_BindingSemantic = c.m_Semantic;
		curve->m_TimeRange = CFloat2(c.m_Start, c.m_End);
		return curve;
	}

	// The length is set apart from the channels' key ranges, so a test can tell a track's length
	// from its duration.
	PAnimationTrack	NewTrack(std::initializer_list<SChannel> channels, float length)
	{
		PAnimationTrack	track = Mem::New<CAnimationTrack>();
		for (const SChannel &c : channels)
			EXPECT_NE(track->m_Channels.PushBack(HBO::TClassLink<CSamplerCurve>(NewCurve(c).Get())), kInvalidIndex);
		track->m_TrackLength = length;
		return track;
	}

	void	AddTrack(CAnimationClip &clip, const PAnimationTrack &track)
	{
		EXPECT_NE(clip.m_EntityStreams.PushBack(HBO::TClassLink<CAnimationTrack>(track.Get())), kInvalidIndex);
	}

	// Gives the address of a clip's own curve, to check that a binding points at it and has not
	// copied it.
	const CCurveDescriptor	*Channel(const CAnimationClip &clip, u32 track, u32 channel)
	{
		return clip.m_EntityStreams[track]->m_Channels[channel].Get();
	}

	std::vector<float>	Row(const CFloat4x4 &m, u32 r) { return { m[r].x(), m[r].y(), m[r].z(), m[r].w() }; }
	std::vector<float>	Rows(const CFloat4x4 &m) { std::vector<float> all; for (u32 r = 0; r < 4; ++r) for (float f : Row(m, r)) all.push_back(f); return all; }
	const std::vector<float>	kIdentity = Rows(CFloat4x4::Identity());

	//----------------------------------------------------------------------------
	// Runtime descriptor

	TEST(AnimTrackSamplerDescriptor, FreshDescriptorAndTrackBinding)
	{
		const PParticleSamplerDescriptor_AnimTrack_Default	sd = Mem::New<SD>();
		ASSERT_NE(sd, nullptr);
		EXPECT_EQ(sd->SamplerKindID(), SD::ClassSamplerKindID());
		EXPECT_EQ(sd->GetTrackCount(), 0u);
		// A fresh descriptor points at a shared identity matrix, so its matrices can be read
		// before any placement is set.
		EXPECT_EQ(sd->m_Transform, &SD::IdentityMatrix());
		EXPECT_EQ(sd->m_TransformNoScale, &SD::IdentityMatrix());
		EXPECT_EQ(Rows(*sd->m_Transform), kIdentity);
		EXPECT_EQ(sd->m_Quality, 0u);

		PAnimationClip	clip = Mem::New<CAnimationClip>();
		ASSERT_NE(clip, nullptr);
		// The entry's range is the union of both channels: 0 to 2 and 1 to 5 give 0 to 5, while
		// the length stays 7.
		AddTrack(*clip, NewTrack({ { "Translation", 0.0f, 2.0f }, { "Rotation", 1.0f, 5.0f } }, 7.0f));
		EXPECT_NE(clip->m_EntityStreams.PushBack(HBO::TClassLink<CAnimationTrack>()), kInvalidIndex);		// a null link
		// Semantics match by exact case, so "translation" binds nothing, and a track with no bound
		// channel gets no entry.
		AddTrack(*clip, NewTrack({ { "translation", 0.0f, 1.0f }, { "Other", 0.0f, 1.0f } }, 1.0f));		// nothing bound
		AddTrack(*clip, NewTrack({ { "Scale", 3.0f, 4.0f } }, 2.0f));
		// The second "Rotation" replaces the first in the range as well: 2 to 6 is expected, not
		// the union 0 to 6.
		AddTrack(*clip, NewTrack({ { "Rotation", 0.0f, 1.0f }, { "Rotation", 2.0f, 6.0f } }, 3.0f));	// the last wins
		AddTrack(*clip, NewTrack({}, 9.0f));																// no channel
		const CFloat4x4	placed = CFloat4x4::Identity();
		sd->m_Transform = &placed;
		sd->m_Quality = 3;
		ASSERT_TRUE(sd->SetupFromAnimation(clip.Get()));

		struct SEntry { const CCurveDescriptor *m_T, *m_R, *m_S; CFloat2 m_Range; float m_Length; };
		// Six streams leave three entries, from streams 0, 3 and 4. The table is packed, so a
		// track index in the descriptor is not a stream index in the clip.
		const SEntry	expected[] =
		{
			{ Channel(*clip, 0, 0), Channel(*clip, 0, 1), nullptr, CFloat2(0.0f, 5.0f), 7.0f },
			{ nullptr, nullptr, Channel(*clip, 3, 0), CFloat2(3.0f, 4.0f), 2.0f },
			{ nullptr, Channel(*clip, 4, 1), nullptr, CFloat2(2.0f, 6.0f), 3.0f },
		};
		ASSERT_EQ(sd->GetTrackCount(), 3u);
		for (u32 i = 0; i < 3; ++i)
		{
			const SD::STrack	&t = sd->m_Tracks[i];
			EXPECT_EQ(t.m_Translation, expected[i].m_T) << i;
			EXPECT_EQ(t.m_Rotation, expected[i].m_R) << i;
			EXPECT_EQ(t.m_Scale, expected[i].m_S) << i;
			EXPECT_EQ(t.m_TimeRange, expected[i].m_Range) << i;
			EXPECT_EQ(t.m_Length, expected[i].m_Length) << i;
		}
		// The duration comes from the merged range, 0 to 5, and not from the length of 7. Index 3,
		// one past the end, gives 0 below.
		EXPECT_EQ(sd->GetTrackDuration(0), 5.0f);
		EXPECT_EQ(sd->GetTrackLength(2), 3.0f);
		EXPECT_EQ(sd->GetTrackDuration(3), 0.0f);
		// The binding leaves the matrices and the quality alone.
		EXPECT_EQ(sd->m_Transform, &placed);
		EXPECT_EQ(sd->m_Quality, 3u);

		// The descriptor keeps the clip it bound: its curves outlive our reference.
		const CAnimationClip	*raw = clip.Get();
		clip = nullptr;
		// With the local reference gone, the one left is the descriptor's; it alone keeps this
		// bare pointer readable.
		EXPECT_EQ(raw->RefCount(), 1u);
		EXPECT_EQ(sd->m_Tracks[0].m_Translation->m_TimeRange, CFloat2(0.0f, 2.0f));
		// A null clip is a valid input: it empties the table and reports success.
		ASSERT_TRUE(sd->SetupFromAnimation(nullptr));
		EXPECT_EQ(sd->GetTrackCount(), 0u);
	}

	TEST(AnimTrackSamplerDescriptor, GrowthFailureKeepsAPartialTable)
	{
		const PParticleSamplerDescriptor_AnimTrack_Default	sd = Mem::New<SD>();
		const PAnimationClip	clip = Mem::New<CAnimationClip>();
		ASSERT_TRUE(sd != nullptr && clip != nullptr);
		// Twelve tracks outgrow the first storage. Track i ends at time i, so an entry's range
		// tells which track it came from.
		for (u32 i = 0; i < 12; ++i)
			AddTrack(*clip, NewTrack({ { "Scale", 0.0f, float(i) } }, 1.0f));
		bool	bound = true;
		{
			// The first storage (9 entries) is allowed, its growth refused.
			CScopedFailingAlloc	failing(0, 10 * sizeof(SD::STrack));
			bound = sd->SetupFromAnimation(clip.Get());
		}
		EXPECT_FALSE(bound);
		ASSERT_EQ(sd->GetTrackCount(), 9u);
		// The ninth entry, index 8, carries the range of track 8: the entries kept after the
		// failure are complete and in order.
		EXPECT_EQ(sd->m_Tracks[8].m_TimeRange, CFloat2(0.0f, 8.0f));
		// The storage stays for the next binding.
		EXPECT_TRUE(sd->SetupFromAnimation(clip.Get()));
		// Twelve and not 21: a new binding starts the table over instead of adding to the nine
		// entries left by the failed one.
		EXPECT_EQ(sd->GetTrackCount(), 12u);
	}

	//----------------------------------------------------------------------------
	// Resource descriptor

	class AnimTrackDesc : public KindsIVTest
	{
	protected:
		void	SetUp() override
		{
			KindsIVTest::SetUp();
			// The animation classes belong to libraries the particles scope does not start.
			for (auto [handler, reg] : { std::pair<HBO::CHandler*, bool (*)()>{ CSamplerCurve::m_Handler, &CSamplerCurve::RegisterHandler },
										 { CAnimationTrack::m_Handler, &CAnimationTrack::RegisterHandler },
										 { CAnimationClip::m_Handler, &CAnimationClip::RegisterHandler } })
			{
				// A null handler means the class is not registered yet. The ones registered here
				// are noted, so that TearDown leaves alone any that were there before.
				if (handler == nullptr)
				{
					ASSERT_TRUE(reg());
					m_Registered.push_back(reg);
				}
			}
			// The rotation signs expected by the placement test are written for this frame, so
			// another global frame must stop the fixture here.
			ASSERT_EQ(CCoordinateFrame::GlobalFrame(), ECoordinateFrame(0));
			m_Desc = New<D>();
			ASSERT_NE(m_Desc, nullptr);
		}
		void	TearDown() override
		{
			// The descriptor and the clip files are released before their classes' handlers are
			// unregistered below.
			m_Desc = nullptr;
			m_Clips.clear();
			KindsIVTest::TearDown();
			for (auto reg : m_Registered)
			{
				// The list holds just the register functions, so the matching unregister function
				// is found by comparing pointers. A class added to SetUp needs a branch here too,
				// or it falls into the curve case.
				if (reg == &CAnimationClip::RegisterHandler)
					CAnimationClip::UnregisterHandler();
				else if (reg == &CAnimationTrack::RegisterHandler)
					CAnimationTrack::UnregisterHandler();
				else
					CSamplerCurve::UnregisterHandler();
			}
		}

		// A ".qwan" file of the context holding a clip of `tracks` scale-only tracks.
		CAnimationClip	*ClipFile(const char *path, u32 tracks)
		{
			const PBaseObjectFile	file = m_Context->FindOrCreateFile(CString(path));
			EXPECT_NE(file, nullptr);
			const PAnimationClip	clip = HBO::CContext::NewObject<CAnimationClip>(file.Get());
			EXPECT_NE(clip, nullptr);
			for (u32 i = 0; i < tracks; ++i)
				AddTrack(*clip, NewTrack({ { "Scale", 0.0f, 1.0f } }, 1.0f));
			// Holding the file keeps the clip available by path after the local references end;
			// the caller gets a bare pointer.
			m_Clips.push_back(file);
			return clip.Get();
		}
		// The cast is unchecked and relies on the resource descriptor creating this runtime type;
		// the result is null before a build.
		SD		*Runtime() const { return static_cast<SD*>(m_Desc->m_SamplerDescriptor.Get()); }

		PResourceDescriptor_AnimTrack		m_Desc;
		std::vector<PBaseObjectFile>		m_Clips;
		std::vector<bool (*)()>				m_Registered;
	};

	TEST_F(AnimTrackDesc, TrackFileBesideTheSourceAndTheFormerClipKeptUntilRebound)
	{
		struct SCase { const char *m_Source; const char *m_File; u32 m_Tracks; };
		// An extension is replaced, a missing one is appended, and the dot in the directory
		// "fx.old" is not taken for an extension. The track counts differ, so each count shows
		// which clip was bound.
		const SCase	cases[] =
		{
			{ "fx/anims/run.fbx", "fx/anims/run.qwan", 1 },
			{ "fx/anims/walk", "fx/anims/walk.qwan", 2 },
			{ "fx.old/anims/run", "fx.old/anims/run.qwan", 3 },
		};
		for (const SCase &c : cases)
			ClipFile(c.m_File, c.m_Tracks);
		ASSERT_TRUE(m_Desc->Build());
		ASSERT_NE(Runtime(), nullptr);
		EXPECT_EQ(Runtime()->GetTrackCount(), 0u);
		// Kept to check that later path changes rebind this same object, since users may hold a
		// pointer to it.
		SD	*sd = Runtime();
		Watch(m_Desc.Get());
		for (const SCase &c : cases)
		{
			Set(m_Desc.Get(), "AnimResource", CString(c.m_Source));
			ASSERT_NE(m_Desc->AnimationClip(), nullptr) << c.m_Source;
			EXPECT_EQ(m_Desc->AnimationClip()->File()->Path(), CString(c.m_File)) << c.m_Source;
			EXPECT_EQ(Runtime(), sd);
			EXPECT_EQ(sd->GetTrackCount(), c.m_Tracks) << c.m_Source;
			EXPECT_TRUE(Announced()) << c.m_Source;
		}

		// The clip may go with its file: the runtime descriptor still holds it.
		const SD::STrack	track = sd->m_Tracks[0];
		// The copied track holds bare curve pointers. Once the file is dropped and unloaded, the
		// read below is valid just because the runtime descriptor references the clip.
		m_Clips.clear();
		m_Context->FindOrCreateFile(CString("fx.old/anims/run.qwan"))->Unload();
		EXPECT_EQ(track.m_Scale->m_TimeRange, CFloat2(0.0f, 1.0f));

		// No file, or an empty path: zero tracks, announced, true.
		for (const char *path : { "fx/anims/none.fbx", "" })
		{
			Set(m_Desc.Get(), "AnimResource", CString(path));
			EXPECT_EQ(m_Desc->AnimationClip(), nullptr) << path;
			EXPECT_EQ(sd->GetTrackCount(), 0u) << path;
			EXPECT_TRUE(Announced()) << path;
		}
		// A track file that is not found leaves nothing in the log.
		EXPECT_TRUE(m_Log->Take().empty());
	}

	// A context that has no resource manager to load through.
	class CContextWithoutManager : public HBO::CContext
	{
	public:
		CResourceManager	*ResourceManager() const override { return nullptr; }
	};

	TEST_F(AnimTrackDesc, WithoutAResourceManagerTheTracksAreDropped)
	{
		// Deleted by hand after the inner scope, so the file and descriptor references are gone
		// before their context.
		CContextWithoutManager	*bare = Mem::New<CContextWithoutManager>();
		ASSERT_NE(bare, nullptr);
		{
			const PBaseObjectFile	file = bare->FindOrCreateFile(CString("tests/bare.qwfx"));
			ASSERT_NE(file, nullptr);
			const PResourceDescriptor_AnimTrack	desc = HBO::CContext::NewObject<D>(file.Get());
			ASSERT_NE(desc, nullptr);
			ASSERT_TRUE(desc->Build());
			const PAnimationClip	clip = Mem::New<CAnimationClip>();
			AddTrack(*clip, NewTrack({ { "Scale", 0.0f, 1.0f } }, 1.0f));
			// Set directly, as no path can load here; the update that follows binds its single
			// track.
			desc->m_AnimationClip = clip;
			ASSERT_NE(desc->_CreateOrUpdateSamplerDescriptor(true), nullptr);
			const SD	*sd = static_cast<SD*>(desc->m_SamplerDescriptor.Get());
			EXPECT_EQ(sd->GetTrackCount(), 1u);
			// The path cannot load: false, and nothing left pointing into the clip dropped.
			desc->m_AnimResource = "fx/anims/run.fbx";
			// The path was assigned without going through the field setter, so the handler is
			// called by hand and its result can be checked.
			EXPECT_FALSE(desc->_OnAnimResourceModified());
			EXPECT_EQ(desc->AnimationClip(), nullptr);
			EXPECT_EQ(sd->GetTrackCount(), 0u);
			// The local reference is the last one: both the resource and the runtime descriptor
			// have let go of the clip.
			EXPECT_EQ(clip->RefCount(), 1u);
			file->Unload();
		}
		Mem::Delete(bare);
	}

	TEST_F(AnimTrackDesc, PlacementMatricesAreRewrittenInPlace)
	{
		ASSERT_TRUE(m_Desc->Build());
		SD	*sd = Runtime();
		ASSERT_NE(sd, nullptr);
		// The runtime descriptor points at the resource's own matrices, so a rewrite in place
		// reaches it without a new binding.
		EXPECT_EQ(sd->m_Transform, &m_Desc->Transforms());
		EXPECT_EQ(sd->m_TransformNoScale, &m_Desc->TransformsNoScale());
		EXPECT_EQ(Rows(m_Desc->Transforms()), kIdentity);

		Set(m_Desc.Get(), "Scale", CFloat3(2.0f, 1.0f, 1.0f));
		EXPECT_EQ(Row(*sd->m_Transform, 0), (std::vector<float>{ 2.0f, 0.0f, 0.0f, 0.0f }));
		EXPECT_EQ(Rows(*sd->m_TransformNoScale), kIdentity);

		Set(m_Desc.Get(), "Position", CFloat3(1.0f, 2.0f, 3.0f));
		// Row 3 holds the translation. It stays 1, 2, 3 under a scale of 2 along X, so the scale
		// does not reach the position.
		EXPECT_EQ(Row(*sd->m_Transform, 3), (std::vector<float>{ 1.0f, 2.0f, 3.0f, 1.0f }));
		EXPECT_EQ(Row(*sd->m_TransformNoScale, 3), (std::vector<float>{ 1.0f, 2.0f, 3.0f, 1.0f }));
		EXPECT_EQ(Row(*sd->m_Transform, 0), (std::vector<float>{ 2.0f, 0.0f, 0.0f, 0.0f }));

		// Tiny angles are stored back as 0; 90 degrees about Y turns X into -Z.
		Set(m_Desc.Get(), "Orientation", CFloat3(1e-9f, 90.0f, 0.0f));
		EXPECT_EQ(m_Desc->m_Orientation, CFloat3(0.0f, 90.0f, 0.0f));
		const CFloat4x4	&m = *sd->m_TransformNoScale;
		// A tolerance is needed since the cosine of 90 degrees is not exactly zero in floats.
		EXPECT_NEAR(m[0].x(), 0.0f, 1e-6f);
		EXPECT_NEAR(m[0].z(), -1.0f, 1e-6f);
		// The X axis is first scaled to (2, 0, 0), then turned to (0, 0, -2). Rotating first would
		// give (0, 0, -1), which the X scale leaves at -1.
		EXPECT_NEAR((*sd->m_Transform)[0].z(), -2.0f, 1e-6f);	// scaled before rotated
		EXPECT_EQ(Row(m, 3), (std::vector<float>{ 1.0f, 2.0f, 3.0f, 1.0f }));
		EXPECT_EQ(Runtime(), sd);
	}

	TEST_F(AnimTrackDesc, QualityReachesTheRuntimeDescriptorAndItsListeners)
	{
		ASSERT_TRUE(m_Desc->Build());
		u32	calls = 0;
		// The listener gets the counter's address as its context, so it must not be called after
		// this test's locals are gone.
		ASSERT_TRUE(m_Desc->m_OnSamplingQualityModified.Add(D::CEvent::Make(&calls, [](void *c, void*) { ++*static_cast<u32*>(c); })));
		Set(m_Desc.Get(), "GPUSamplingQuality", D::Quality_Low);
		EXPECT_EQ(Runtime()->m_Quality, 4u);
		EXPECT_EQ(calls, 1u);
		// A second build keeps the quality and does not notify again: the count stays at 1.
		EXPECT_TRUE(m_Desc->Build());
		EXPECT_EQ(Runtime()->m_Quality, 4u);
		EXPECT_EQ(calls, 1u);
		// A separate descriptor keeps Auto.
		const PParticleSamplerDescriptor_AnimTrack_Default	separate = m_Desc->NewDefaultDescriptor();
		ASSERT_NE(separate, nullptr);
		EXPECT_NE(separate.Get(), Runtime());
		EXPECT_EQ(separate->m_Quality, 0u);
		// The quality is not passed on to a separate descriptor, but the placement is shared
		// through the same matrix.
		EXPECT_EQ(separate->m_Transform, &m_Desc->Transforms());
	}

	TEST_F(AnimTrackDesc, EquivalenceAndFieldIndices)
	{
		const PResourceDescriptor_AnimTrack	other = New<D>();
		ASSERT_NE(other, nullptr);
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		// The sampling quality takes no part in equivalence, so the two still match.
		Set(other.Get(), "GPUSamplingQuality", D::Quality_High);
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		// NaN differs from itself, so the descriptor is not even equivalent to itself: the fields
		// are compared by value, with no shortcut for the same object.
		Set(m_Desc.Get(), "Position", CFloat3(NAN, 0.0f, 0.0f));
		EXPECT_FALSE(m_Desc->IsEquivalent(m_Desc.Get()));
		const PResourceDescriptor	audio = New<CResourceDescriptor_Audio>();
		EXPECT_FALSE(other->IsEquivalent(audio.Get()));

		struct SCase { const char *m_Name; u32 m_Index; };
		// The jump from 0 to 4 is expected: the indices count fields that are not listed here.
		// "Pos" shows that a prefix of a field name does not match.
		const SCase	cases[] = { { "AnimResource", 0 }, { "Position", 4 }, { "Orientation", 5 }, { "Scale", 6 }, { "GPUSamplingQuality", 7 }, { "Pos", kInvalidIndex } };
		for (const SCase &c : cases)
			EXPECT_EQ(D::FindFieldIndex(CStringView(c.m_Name)), c.m_Index) << c.m_Name;
	}
}
