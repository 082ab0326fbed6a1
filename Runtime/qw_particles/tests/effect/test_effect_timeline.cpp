// Timelines, tracks and annotations, the data-type helpers, and the
// layer-graph compile cache classes.
#include "ps_test_scope.h"
#include "ps_timeline.h"
#include "ps_annotation.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_samplers_event_stream.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_internals.h"
#include "hbo_file.h"
#include "ge_coordinate_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	using namespace Flarewisp::Nodegraph;

	// Each test that uses this fixture gets a fresh instance, so it starts with its own scope and
	// an empty scratch file to create objects in. The references held by a test body are released
	// before TearDown deletes the file, and the scope member is destroyed only after that, so the
	// file never outlives the scope it was made under.
	class EffectTimeline : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A failed assertion returns from SetUp at once, so no file is made and the test body
			// is skipped. TearDown still runs then, and deletes the null pointer that m_File
			// starts with, which does nothing.
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File = new CScratchFile("tests/timeline.qwfx");
		}
		void	TearDown() override { delete m_File; }

		// Membership is decided by address, not by content, through a linear walk of the file's
		// object list. Callers keep their own reference to an object they expect to be gone, so
		// the pointer compared here still belongs to that object.
		bool	Contains(const CBaseObject *object) const
		{
			for (const PBaseObject &o : m_File->Get()->Objects())
				if (o.Get() == object)
					return true;
			return false;
		}

		CParticlesScope	m_Scope;
		CScratchFile	*m_File = nullptr;
	};

	// Listener that counts notifications and remembers which track sent the last one. The count is
	// never reset, so later checks expect the running total. The callback is bound to the probe's
	// address, so the probe must be alive whenever a track fires.
	struct STrackProbe
	{
		u32						m_Calls = 0;
		CParticleTimelineTrack	*m_Last = nullptr;
		void	OnChanged(CParticleTimelineTrack *track) { ++m_Calls; m_Last = track; }
	};

	// Pins both the initial member values and the reflected layout of the three classes. Renaming,
	// adding or reordering a field, or changing its semantic, category or state callback, has to
	// be matched in the tables below.
	TEST_F(EffectTimeline, NewObjectsHoldTheDefaults)
	{
		TRefPtr<CParticleTimeline>		timeline = m_File->New<CParticleTimeline>();
		TRefPtr<CParticleTimelineTrack>	track = m_File->New<CParticleTimelineTrack>();
		TRefPtr<CAnnotation>			note = m_File->New<CAnnotation>();
		EXPECT_EQ(timeline->m_WorkspacePosition, 0.0f);
		EXPECT_EQ(timeline->m_WorkspaceZoom, 20);
		EXPECT_TRUE(track->m_Enabled);
		EXPECT_FALSE(track->m_UseSimCache);
		EXPECT_FALSE(track->m_OverrideColor);
		EXPECT_TRUE(track->m_Collapsed);
		EXPECT_EQ(track->m_EditorColor, CUint3(128u));
		EXPECT_EQ(note->m_Scale, 0);
		EXPECT_EQ(note->m_PostItType, u32(CAnnotation::PostIt_Yellow));
		EXPECT_EQ(note->m_Color, CFloat4(1.0f));
		EXPECT_EQ(note->m_Size, CFloat3(0.0f));
		const std::pair<const HBO::CClassDefinition*, std::vector<const char*>>	classes[] = {
			{ CParticleTimeline::m_ClassDefinition, { "Tracks", "WorkspacePosition", "WorkspaceZoom", "Annotations" } },
			{ CParticleTimelineTrack::m_ClassDefinition, { "CustomName", "Description", "CategoryName", "Enabled", "UseSimCache", "EventStreamResource",
														   "OverrideColor", "EditorColor", "EventStream", "Collapsed" } },
			{ CAnnotation::m_ClassDefinition, { "Title", "Description", "Scale", "PostItType", "Color", "InternalKey", "Position", "Size" } },
		};
		// Names are compared position by position, so the order of each list matters as well as
		// its content.
		for (const auto &c : classes)
		{
			// The count must match before the loop starts, because the loop indexes OwnFields() by
			// the length of the expected list. A mismatch ends the test here instead of reading
			// past the end.
			ASSERT_EQ(c.first->OwnFields().Count(), c.second.size()) << c.first->Name();
			for (u32 i = 0; i < c.second.size(); ++i)
				EXPECT_STREQ(c.first->OwnFields()[i]->Name(), c.second[i]);
		}
		// Semantic codes, categories and the state callbacks.
		struct { const HBO::CClassDefinition *def; const char *field; s32 semantic; const char *category; bool state; } const props[] = {
			{ CParticleTimelineTrack::m_ClassDefinition, "CustomName", 27, "General", false },
			{ CParticleTimelineTrack::m_ClassDefinition, "Description", 28, "General", false },
			{ CParticleTimelineTrack::m_ClassDefinition, "EventStreamResource", 10, "General", true },
			{ CParticleTimelineTrack::m_ClassDefinition, "EditorColor", 17, "Editor", true },
			{ CParticleTimelineTrack::m_ClassDefinition, "Collapsed", 0, "Internal", false },
			{ CParticleTimeline::m_ClassDefinition, "Annotations", 0, "Internal", false },
			{ CAnnotation::m_ClassDefinition, "Scale", 24, "Appearance", false },
			{ CAnnotation::m_ClassDefinition, "Color", 17, "Appearance", true },
			{ CAnnotation::m_ClassDefinition, "Size", 0, "Internal", false },
		};
		for (const auto &p : props)
		{
			const HBO::CFieldDefinition	*f = nullptr;
			// The search covers only the fields a class declares itself and leaves f null when the
			// name is not found, which the assertion below catches before f is dereferenced.
			for (const HBO::CFieldDefinition *own : p.def->OwnFields())
				if (std::string(own->Name()) == p.field)
					f = own;
			ASSERT_NE(f, nullptr) << p.field;
			// The semantic is read only when the flag says there is one; otherwise 0 stands in. A
			// row with 0, such as Collapsed, therefore passes for a field without a semantic.
			EXPECT_EQ((f->Flags() & HBO::FieldFlag_HasSemantic) != 0 ? f->Properties().m_Semantic : 0, p.semantic) << p.field;
			EXPECT_STREQ(f->Category(), p.category) << p.field;
			// Only the presence of a state callback is checked here. What the callbacks answer is
			// covered by TrackFieldStates and, for the annotation colour, by
			// AnnotationScaleArithmetic.
			EXPECT_EQ(f->Properties().m_IsIgnored.Present(), p.state) << p.field;
		}
		// In the lists above, CustomName sits at position 0 of the track and Description at
		// position 1 of the annotation.
		EXPECT_EQ(CParticleTimelineTrack::m_ClassDefinition->DisplayNameIndex(), 0);
		EXPECT_EQ(CAnnotation::m_ClassDefinition->DescriptionIndex(), 1);
	}

	// Changes go through SetField because that is what triggers the notification and the update of
	// the stream. The plain member writes used for the setup do neither, which is why the probe
	// still reads 1 after the first SetField.
	TEST_F(EffectTimeline, TrackChangesKeepTheEventStreamInStep)
	{
		TRefPtr<CParticleTimelineTrack>				track = m_File->New<CParticleTimelineTrack>();
		TRefPtr<CResourceDescriptor_EventStream>	stream = m_File->New<CResourceDescriptor_EventStream>();
		STrackProbe	probe;
		ASSERT_TRUE(track->m_OnChanged.Add(TCallbackChain<CParticleTimelineTrack*>::Make<STrackProbe, &STrackProbe::OnChanged>(&probe)));
		track->m_EventChannel = stream;
		// The stream starts out external with a different path, so the reset to inline and the
		// emptied path are visible as real changes.
		stream->m_EventSource = CResourceDescriptor_EventStream::Source_External;
		stream->m_EventStreamResource = "caches/old.qwsc";
		track->m_EventStreamResource = "caches/burst.qwsc";
		// Sim cache off: a name change resets the descriptor to an inline stream.
		const CStringUnicode	name = CStringUnicode::FromAscii("Burst");
		ASSERT_TRUE(track->SetField(CParticleTimelineTrack::FindFieldIndex("CustomName"), &name));
		EXPECT_EQ(probe.m_Calls, 1u);
		EXPECT_EQ(probe.m_Last, track.Get());
		EXPECT_EQ(stream->m_EventSource, CResourceDescriptor_EventStream::Source_Inline);
		EXPECT_TRUE(stream->m_EventStreamResource.Empty());
		// Sim cache on: the track's path and the external source.
		const bool	on = true;
		// The stream is inline with an empty path at this point, so the external source and the
		// burst path can only have come from the track. The old path set at the start must not
		// come back.
		ASSERT_TRUE(track->SetField(CParticleTimelineTrack::FindFieldIndex("UseSimCache"), &on));
		EXPECT_EQ(stream->m_EventSource, CResourceDescriptor_EventStream::Source_External);
		EXPECT_TRUE(stream->m_EventStreamResource == "caches/burst.qwsc");
		EXPECT_EQ(probe.m_Calls, 2u);
		// Without a stream only the listeners hear of it.
		TRefPtr<CParticleTimelineTrack>	bare = m_File->New<CParticleTimelineTrack>();
		const bool	off = false;
		// A track with no m_EventChannel must still accept the change and store it. The probe is
		// attached to the other track, so its count is not involved.
		EXPECT_TRUE(bare->SetField(CParticleTimelineTrack::FindFieldIndex("Enabled"), &off));
		EXPECT_FALSE(bare->m_Enabled);
	}

	TEST_F(EffectTimeline, TrackFieldStates)
	{
		TRefPtr<CParticleTimelineTrack>	track = m_File->New<CParticleTimelineTrack>();
		const HBO::CClassDefinition	*def = CParticleTimelineTrack::m_ClassDefinition;
		const HBO::CFieldDefinition	*color = def->Field(CParticleTimelineTrack::FindFieldIndex("EditorColor"));
		const HBO::CFieldDefinition	*path = def->Field(CParticleTimelineTrack::FindFieldIndex("EventStreamResource"));
		// Both flags flip together. With false, the state functions return 1 for the colour and 2
		// for the path, and both fields are ignored; with true, both return 0 and neither is. Any
		// non-zero state thus counts as ignored, although the two fields use different values.
		for (bool set : { false, true })
		{
			track->m_OverrideColor = set;
			track->m_UseSimCache = set;
			EXPECT_EQ(track->_EditorColorState(), set ? 0u : 1u);
			EXPECT_EQ(track->_EventStreamResourceState(), set ? 0u : 2u);
			EXPECT_EQ(color->IsIgnored(track.Get()), !set);
			EXPECT_EQ(path->IsIgnored(track.Get()), !set);
		}
	}

	TEST_F(EffectTimeline, BuildVisitsEveryTrackStream)
	{
		TRefPtr<CParticleTimeline>	timeline = m_File->New<CParticleTimeline>();
		// An empty track list counts as a successful build.
		EXPECT_TRUE(timeline->Build());		// no tracks
		TRefPtr<CParticleTimelineTrack>				bare = m_File->New<CParticleTimelineTrack>();
		TRefPtr<CParticleTimelineTrack>				withStream = m_File->New<CParticleTimelineTrack>();
		TRefPtr<CResourceDescriptor_EventStream>	stream = m_File->New<CResourceDescriptor_EventStream>();
		withStream->m_EventChannel = stream;
		withStream->m_Enabled = false;		// not consulted
		// The null link and the track without a stream come first on purpose: the stream at the
		// end is built only if neither of them stops the walk or makes it fail.
		timeline->m_Tracks.PushBack(HBO::TClassLink<CParticleTimelineTrack>());
		timeline->m_Tracks.PushBack(HBO::TClassLink<CParticleTimelineTrack>(bare.Get()));
		timeline->m_Tracks.PushBack(HBO::TClassLink<CParticleTimelineTrack>(withStream.Get()));
		EXPECT_TRUE(bare->Build());
		// Baseline for the last check: building the bare track on its own leaves the stream
		// untouched, so the timeline's Build() must be what builds it.
		EXPECT_FALSE(stream->IsBuilt());
		EXPECT_TRUE(timeline->Build());
		EXPECT_TRUE(stream->IsBuilt());
	}

	TEST_F(EffectTimeline, RemovalTakesTracksAndStreamsButLeavesAnnotations)
	{
		TRefPtr<CParticleTimeline>					timeline = m_File->New<CParticleTimeline>();
		TRefPtr<CParticleTimelineTrack>				track = m_File->New<CParticleTimelineTrack>();
		TRefPtr<CResourceDescriptor_EventStream>	stream = m_File->New<CResourceDescriptor_EventStream>();
		TRefPtr<CAnnotation>						note = m_File->New<CAnnotation>();
		track->m_EventChannel = stream;
		timeline->m_Tracks.PushBack(HBO::TClassLink<CParticleTimelineTrack>(track.Get()));
		timeline->m_Annotations.PushBack(HBO::TClassLink<CAnnotation>(note.Get()));
		// The four objects are the timeline, track, stream and annotation, so the file held
		// nothing else. The count of 1 after removal is then the annotation alone.
		ASSERT_EQ(m_File->Get()->ObjectCount(), 4u);
		timeline->RemoveFromFileRecursive();
		EXPECT_FALSE(Contains(timeline.Get()));
		EXPECT_FALSE(Contains(track.Get()));
		EXPECT_FALSE(Contains(stream.Get()));
		EXPECT_TRUE(Contains(note.Get()));
		EXPECT_EQ(m_File->Get()->ObjectCount(), 1u);
	}

	// A baked timeline layer samples its track's stream through the layer
	// compile cache: removing the source (a bake without it) keeps the stream.
	TEST_F(EffectTimeline, RemovalKeepsAStreamThatCompiledDataSamples)
	{
		const struct { const char *m_Class; const char *m_Field; }	keepers[] =
		{
			{ "CLayerCompileCacheAttribSampler", "AttrDefaultDefinition" },
			{ "CLayerCompileCacheSampler", "Sampler" },
			{ "CParticleAttributeSamplerDeclaration", "AttribSamplerDefaultValue" },
		};
		for (const auto &k : keepers)
		{
			SCOPED_TRACE(k.m_Class);
			TRefPtr<CParticleTimeline>					timeline = m_File->New<CParticleTimeline>();
			TRefPtr<CParticleTimelineTrack>				track = m_File->New<CParticleTimelineTrack>();
			TRefPtr<CResourceDescriptor_EventStream>	stream = m_File->New<CResourceDescriptor_EventStream>();
			track->m_EventChannel = stream;
			timeline->m_Tracks.PushBack(HBO::TClassLink<CParticleTimelineTrack>(track.Get()));
			// The keeper is created by class name through its handler, so one loop body serves all
			// three classes. It has to live in the same file as the stream.
			const PBaseObject	keeper = HBO::CContext::NewObjectFromHandler(HBO::CInternals::FindHandler(CStringView(k.m_Class)), nullptr, m_File->Get());
			ASSERT_NE(keeper, nullptr);
			const HBO::PLinkValue	link(stream.Get());
			ASSERT_TRUE(keeper->SetField(keeper->FindFieldIndex(CStringView(k.m_Field)), &link));
			timeline->RemoveFromFileRecursive();
			EXPECT_FALSE(Contains(track.Get()));
			EXPECT_TRUE(Contains(stream.Get()));
			// All rounds share one file, so each cleans up after itself: the keeper is unlinked
			// first, then the stream that removal left behind is deleted.
			keeper->Unlink();
			stream->_DeleteFromFile();
		}
	}

	TEST_F(EffectTimeline, AnnotationScaleArithmetic)
	{
		TRefPtr<CAnnotation>	note = m_File->New<CAnnotation>();
		// The factor is 2 to the power of half the scale, with the scale clamped to -4..4. So -1
		// gives 2^-0.5, about 0.707, 2 gives 2, and 6 is treated as 4 and gives 4, just as -7
		// gives the 0.25 of -4.
		const std::pair<s32, float>	scales[] = { { -7, 0.25f }, { -4, 0.25f }, { -1, 0.70710678f }, { 0, 1.0f }, { 2, 2.0f }, { 4, 4.0f }, { 6, 4.0f } };
		for (const auto &s : scales)
		{
			note->m_Scale = s.first;
			EXPECT_FLOAT_EQ(note->RelativeScale(), s.second) << s.first;
		}
		note->m_Scale = 2;
		// At scale 2 the factor is 2, so a scaled size of 4 is stored as 4 / 2 = 2 and reads back
		// as 2 * 2 = 4. The return value tells whether the stored size changed, hence false when
		// the same size is set again.
		EXPECT_TRUE(note->SetScaledSize(CFloat3(4.0f)));
		EXPECT_EQ(note->m_Size, CFloat3(2.0f));
		EXPECT_EQ(note->ScaledSize(), CFloat3(4.0f));
		EXPECT_FALSE(note->SetScaledSize(note->ScaledSize()));
		// The loop relies on the post-it types being consecutive, with PostIt_Custom last. Only
		// the custom type leaves the colour in state 0.
		for (u32 type = CAnnotation::PostIt_Yellow; type <= CAnnotation::PostIt_Custom; ++type)
		{
			note->m_PostItType = type;
			EXPECT_EQ(note->_ColorState(), type == CAnnotation::PostIt_Custom ? 0u : 2u) << type;
		}
	}

	// Needs no file, so it is a plain test that opens its own scope instead of using the fixture.
	TEST(EffectTypeHelpers, ConversionsAndDenseIndices)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// The rows show that a scalar may widen to a vector but vectors neither shrink nor grow,
		// that numbers do not turn into bools, and that orientation and data types match only
		// themselves. Auto pairs with any valid type. The range check comes before both the Auto
		// and the equality rule, so -1 to Auto and 1000 to 1000 fail.
		struct { s32 from, to; bool ok; } const pairs[] = {
			{ DataType_Float, DataType_Float3, true }, { DataType_Float3, DataType_Float, false }, { DataType_Float2, DataType_Float3, false },
			{ DataType_Int, DataType_Float, true }, { DataType_Bool, DataType_Float, true }, { DataType_Float, DataType_Bool, false },
			{ DataType_Int3, DataType_Bool3, false }, { DataType_Bool2, DataType_Int2, true }, { DataType_Float4, DataType_Int4, true },
			{ DataType_Orientation, DataType_Float4, false }, { DataType_Float4, DataType_Orientation, false }, { DataType_Orientation, DataType_Orientation, true },
			{ DataType_DataImage, DataType_DataImage, true }, { DataType_DataImage, DataType_DataCurve, false }, { DataType_DataCurve, DataType_Float, false },
			{ DataType_Auto, DataType_Event, true }, { DataType_SpatialLayer, DataType_Auto, true },
			{ DataType__Count, DataType_Auto, false }, { DataType_Auto, DataType__Count, false }, { -1, DataType_Auto, false }, { 1000, 1000, false },
		};
		for (const auto &p : pairs)
			EXPECT_EQ(Helpers::CanConvertDataType(p.from, p.to), p.ok) << p.from << " -> " << p.to;
		// Dense indices start at 1 and run through the bool, int and float widths, then the
		// quaternion: Float is 9, so Float3 is 9 + 2 = 11. Zero means the type has no dense index,
		// which also covers values such as 47.
		const std::pair<s32, u32>	dense[] = {
			{ BaseType_Class, 0 }, { BaseType_Void, 0 }, { BaseType_Bool, 1 }, { BaseType_Bool4, 4 }, { BaseType_UByte, 0 }, { BaseType_UInt2, 0 },
			{ BaseType_Int, 5 }, { BaseType_Int4, 8 }, { BaseType_Float, 9 }, { BaseType_Float3, 11 }, { BaseType_Double, 0 }, { BaseType_Quaternion, 13 }, { 47, 0 },
		};
		for (const auto &d : dense)
			EXPECT_EQ(Helpers::BaseTypeDenseIndex(d.first), d.second) << d.first;
	}

	TEST_F(EffectTimeline, CompileCacheObjectsStartEmpty)
	{
		TRefPtr<CLayerGraphCompileCache>	cache = m_File->New<CLayerGraphCompileCache>();
		EXPECT_TRUE(cache->m_BuildVersionName.Empty());
		EXPECT_EQ(cache->m_EntryPointID, 0);
		EXPECT_TRUE(cache->m_EntrySlots.Empty() && cache->m_EventSlots.Empty() && cache->m_LayerSlots.Empty() && cache->m_BroadSlots.Empty());
		EXPECT_EQ(cache->m_CoordinateSystem, CUint4(0u));
		// The global frame's axis ids and id.
		const ECoordinateFrame	previous = CCoordinateFrame::GlobalFrame();
		const std::pair<ECoordinateFrame, CUint4>	frames[] = {
			{ Right_Handed_Y_Up, CUint4(Axis_Right, Axis_Up, Axis_Backward, 0u) }, { Left_Handed_Z_Up, CUint4(Axis_Right, Axis_Backward, Axis_Up, 3u) },
		};
		for (const auto &f : frames)
		{
			CCoordinateFrame::SetGlobalFrame(f.first);
			EXPECT_EQ(CLayerGraphCompileCache::GlobalCoordinateSystem(), f.second) << u32(f.first);
		}
		CCoordinateFrame::SetGlobalFrame(previous);
		TRefPtr<CLayerGraphCompileCache_EventSlot>	event = m_File->New<CLayerGraphCompileCache_EventSlot>();
		EXPECT_EQ(event->m_ParentLayerSlot, 0);
		EXPECT_TRUE(event->m_EventName.Empty() && event->m_LayerTargets.Empty() && event->m_BroadTargets.Empty());
		TRefPtr<CLayerCompileCache>	layer = m_File->New<CLayerCompileCache>();
		EXPECT_EQ(layer->m_UsageFlags, 0u);
		EXPECT_EQ(layer->m_FeatureFlags, 0u);
		// Expected fields in declaration order, each with its full type word. Lists carry the
		// array bit on top of the element type: ParentLayerSlot is a plain 7, while LayerTargets
		// is 7 with the bit set.
		struct { const HBO::CClassDefinition *def; std::vector<std::pair<const char*, u32>> fields; } const classes[] = {
			{ CLayerGraphCompileCache::m_ClassDefinition, { { "BuildVersionName", 0 }, { "EntryPointID", 7 }, { "EntrySlots", 19 | HBO::kTypeArrayBit },
															{ "LayerSlots", 19 | HBO::kTypeArrayBit }, { "EventSlots", 19 | HBO::kTypeArrayBit },
															{ "BroadSlots", 19 | HBO::kTypeArrayBit }, { "CoordinateSystem", 14 } } },
			{ CLayerGraphCompileCache_EntrySlot::m_ClassDefinition, { { "EntryName", 1 }, { "EventSlot", 7 } } },
			{ CLayerGraphCompileCache_EventSlot::m_ClassDefinition, { { "EventName", 0 }, { "ParentLayerSlot", 7 }, { "LayerTargets", 7 | HBO::kTypeArrayBit },
																	  { "BroadTargets", 7 | HBO::kTypeArrayBit } } },
			{ CLayerGraphCompileCache_BroadSlot::m_ClassDefinition, { { "BroadName", 0 }, { "ParentBroadSlots", 7 | HBO::kTypeArrayBit } } },
			{ CLayerGraphCompileCache_LayerSlot::m_ClassDefinition, { { "LayerCache", 19 }, { "ParentEventSlots", 7 | HBO::kTypeArrayBit },
																	  { "EventSlots", 7 | HBO::kTypeArrayBit } } },
		};
		for (const auto &c : classes)
		{
			ASSERT_EQ(c.def->OwnFields().Count(), c.fields.size()) << c.def->Name();
			for (u32 i = 0; i < c.fields.size(); ++i)
			{
				EXPECT_STREQ(c.def->OwnFields()[i]->Name(), c.fields[i].first);
				// The whole word is compared, so turning a single value into a list, or the
				// reverse, fails even when the element type stays the same.
				EXPECT_EQ(c.def->OwnFields()[i]->Type().Word(), c.fields[i].second) << c.fields[i].first;
				EXPECT_STREQ(c.def->OwnFields()[i]->Category(), "General");
			}
		}
	}
}
