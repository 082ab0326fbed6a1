// The resource dependencies of an effect: its built layers' samplers and
// renderers, the attribute list's sampler defaults, the merge into one list,
// and the walk over the source objects' string fields.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_attributes.h"
#include "ps_nodegraph_node.h"
#include "ps_nodegraph_pin.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"
#include "ps_timeline.h"

#include "ge_shapes.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	typedef SParticleDeclaration::SSampler	SSampler;

	struct SSeen
	{
		std::string	m_Path;
		u32			m_Type;
		u64			m_Flags;
		u32			m_Referencers;
		const void	*m_SubObject;
	};

	// Records every call; answers m_Answer.
	struct CRecorder
	{
		bool	OnRecord(const SResourceDependency &r)
		{
			m_Seen.push_back({ r.m_Path.Data() != nullptr ? r.m_Path.Data() : "", r.m_Type, r.m_Flags, r.m_Referencers.Count(),
							   r.m_Referencers.Count() != 0 ? r.m_Referencers[0].m_SubObject : nullptr });
			return m_Answer;
		}
		TResourceDependencyCallback	Callback() { return TResourceDependencyCallback::Bind<CRecorder, &CRecorder::OnRecord>(this); }

		std::vector<SSeen>	m_Seen;
		bool				m_Answer = true;
	};

	class EffectDependencies : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File = new CScratchFile("tests/dependencies.qwfx");
			m_Effect = m_File->New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
		}
		void	TearDown() override
		{
			m_Effect->m_ConnectionMap = nullptr;
			m_Effect = nullptr;
			delete m_File;
		}

	public:
		// A layer of the effect's map (created on first use); built unless told.
		CParticleDescriptor	*AddLayer(bool built = true)
		{
			if (m_Effect->m_ConnectionMap == nullptr)
				m_Effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
			CEventConnectionMap	&map = *m_Effect->m_ConnectionMap;
			const u32	slot = map.AddLayerSlot();
			EXPECT_NE(slot, kInvalidIndex);
			TRefPtr<CParticleDescriptor>	d(Mem::New<CParticleDescriptor>(m_Effect.Get()));
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Declaration.m_Built = built;
			map.m_LayerSlots[slot].m_Descriptor = d;
			return d.Get();
		}
		static SSampler	&AddSampler(CParticleDescriptor *d, u32 type, const char *data, u32 usage = 0, const CBaseObject *definition = nullptr)
		{
			const u32	i = d->m_Declaration.m_Samplers.Emplace(CString(data), type);
			SSampler	&s = d->m_Declaration.m_Samplers[i];
			s.m_UsageFlags = usage;
			s.m_Definition = definition;
			return s;
		}
		static SParticleDeclaration::SRenderer	&AddRenderer(CParticleDescriptor *d, u32 rendererClass, const char *material,
															 std::vector<std::pair<u32, const char*>> properties)
		{
			TArray<SParticleDeclaration::SRenderer>	&list = d->m_Declaration.m_Renderers[rendererClass];
			SParticleDeclaration::SRenderer	&r = list[list.Emplace()];
			r.m_MaterialPath = CString(material);
			for (const auto &p : properties)
			{
				Nodegraph::SRendererProperty	property;
				property.m_Type = p.first;
				property.m_Path = CString(p.second);
				r.m_Properties.PushBack(property);
			}
			return r;
		}
		TRefPtr<CResourceDescriptor_Shape>	Shape(u32 shapeType, const char *mesh)
		{
			TRefPtr<CResourceDescriptor_Shape>	s = m_File->New<CResourceDescriptor_Shape>();
			s->m_ShapeType = shapeType;
			s->m_MeshResource = CString(mesh);
			return s;
		}
		TRefPtr<CResourceDescriptor_Text>	Text(u32 source)
		{
			TRefPtr<CResourceDescriptor_Text>	t = m_File->New<CResourceDescriptor_Text>();
			t->m_DataSource = CResourceDescriptor_Text::ESource(source);
			t->m_ExternalResource = CString("texts/qw_lines.txt");
			t->m_FontFile = CString("fonts/qw_font.fnt");
			return t;
		}
		void	SetAttributeSamplers(std::vector<std::pair<CResourceDescriptor*, std::pair<s32, u32>>> samplers)
		{
			TRefPtr<CParticleAttributeList>	list = m_File->New<CParticleAttributeList>();
			HBO::TFieldArray<HBO::PLinkValue>	entries;
			for (const auto &s : samplers)
			{
				TRefPtr<CParticleAttributeSamplerDeclaration>	d = m_File->New<CParticleAttributeSamplerDeclaration>();
				d->m_AttribSamplerDefaultValue = s.first;
				d->m_ExportedType = CParticleAttributeSamplerDeclaration::ESamplerType(s.second.first);
				d->m_UsageFlags = s.second.second;
				entries.PushBack(HBO::PLinkValue(d.Get()));
			}
			ASSERT_TRUE(list->SetField(CParticleAttributeList::FindFieldIndex("AttributeAndSamplerList"), &entries));
			m_Effect->AttributeFlatList = list.Get();
		}

		CParticlesScope				m_Scope;
		CScratchFile				*m_File = nullptr;
		TRefPtr<CParticleEffect>	m_Effect;
		CRecorder					m_Recorder;
	};

	TEST_F(EffectDependencies, EmptyEffectAndEmptyCallback)
	{
		EXPECT_TRUE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		EXPECT_TRUE(m_Recorder.m_Seen.empty());
		AddSampler(AddLayer(), SSampler::SamplerType_Image, "textures/qw_a.png");
		EXPECT_FALSE(m_Effect->GatherResourceDependencies(TResourceDependencyCallback()));
		EXPECT_FALSE(m_Effect->GatherSourceResourceDependencies(TResourceDependencyCallback(), TResourceObjectFilter()));
		CResourceDependencyList	list;
		m_Effect->CollectResourceDependencies(list);
		ASSERT_EQ(list.Count(), 1u);
		EXPECT_EQ(list[0].m_Type, 4u);
	}

	// A sampler without defining object names its data, whatever its type;
	// only the usage bits its type uses move up by three.
	TEST_F(EffectDependencies, DataSamplersTypesAndUsageBits)
	{
		struct SCase { u32 m_SamplerType; u32 m_Usage; u32 m_Type; u64 m_Flags; };
		const SCase	cases[] =
		{
			{ SSampler::SamplerType_None,			0xFFFFFFFFu,	0,	1 },
			{ SSampler::SamplerType_AnimTrack,		0xFFu,			7,	1 },
			{ SSampler::SamplerType_Audio,			0x3u,			11,	1 },
			{ SSampler::SamplerType_Curve,			0x7u,			2,	1 | (0x3u << 3) },
			{ SSampler::SamplerType_EventStream,	0x1u,			12,	1 },
			{ SSampler::SamplerType_Geometry,		0xFFFFFFFFu,	3,	1 | (0xFFu << 3) | (0x1FFull << 13) },
			{ SSampler::SamplerType_Geometry,		0x300u,			3,	1 },
			{ SSampler::SamplerType_Image,			0xFCu,			4,	1 | (0xCu << 3) },
			{ SSampler::SamplerType_ImageAtlas,		0x1u,			5,	1 },
			{ SSampler::SamplerType_Grid,			0x1u,			6,	1 },
			{ SSampler::SamplerType_Text,			0x1u,			10,	1 },
			{ SSampler::SamplerType_VectorField,	0x1u,			8,	1 },
		};
		CParticleDescriptor	*d = AddLayer();
		for (const SCase &c : cases)
			AddSampler(d, c.m_SamplerType, ("data/qw_" + std::to_string(&c - cases)).c_str(), c.m_Usage);
		AddSampler(d, SSampler::SamplerType_Image, "");		// an empty path gives nothing
		EXPECT_TRUE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		// The animation track's baked clip follows its data path.
		ASSERT_EQ(m_Recorder.m_Seen.size(), QW_ARRAY_COUNT(cases) + 1);
		EXPECT_EQ(m_Recorder.m_Seen[2].m_Path, "data/qw_1.qwan");
		EXPECT_EQ(m_Recorder.m_Seen[2].m_Type, 7u);
		EXPECT_EQ(m_Recorder.m_Seen[2].m_Flags, 1u);
		for (u32 i = 0; i < QW_ARRAY_COUNT(cases); ++i)
		{
			const SSeen	&seen = m_Recorder.m_Seen[i < 2 ? i : i + 1];
			EXPECT_EQ(seen.m_Path, "data/qw_" + std::to_string(i));
			EXPECT_EQ(seen.m_Type, cases[i].m_Type) << i;
			EXPECT_EQ(seen.m_Flags, cases[i].m_Flags) << i;
			EXPECT_EQ(seen.m_Referencers, 0u);
		}
	}

	// With a defining object the paths come from the object's own fields, only
	// for the class and condition its type expects: every file the runtime
	// reads at play, the sampled one first (with the usage bits), then a text's
	// font metrics, an image's external atlas, an animation track's baked clip.
	TEST_F(EffectDependencies, DefiningObjects)
	{
		TRefPtr<CResourceDescriptor_Image>	image = m_File->New<CResourceDescriptor_Image>();
		image->m_TextureResource = CString("textures/qw_fire.png");
		image->m_AtlasSource = CResourceDescriptor_Image::AtlasSource_External;
		image->m_AtlasDefinition = CString("textures/qw_fire.atlas");
		TRefPtr<CResourceDescriptor_Image>	tiled = m_File->New<CResourceDescriptor_Image>();
		tiled->m_TextureResource = CString("textures/qw_tiles.png");
		tiled->m_AtlasDefinition = CString("textures/qw_unused.atlas");		// procedural tiles: not read
		TRefPtr<CResourceDescriptor_ImageAtlas>	atlas = m_File->New<CResourceDescriptor_ImageAtlas>();
		atlas->m_AtlasDefinition = CString("textures/qw_smoke.atlas");
		TRefPtr<CResourceDescriptor_AnimTrack>	track = m_File->New<CResourceDescriptor_AnimTrack>();
		track->m_AnimResource = CString("anims/qw_path.fbx");
		TRefPtr<CResourceDescriptor_AnimTrack>	baked = m_File->New<CResourceDescriptor_AnimTrack>();
		baked->m_AnimResource = CString("anims/qw_baked.qwan");
		TRefPtr<CResourceDescriptor_VectorField>	field = m_File->New<CResourceDescriptor_VectorField>();
		field->m_DataSource = CResourceDescriptor_VectorField::Source_External;
		field->m_VectorFieldResource = CString("fields/qw_wind.fga");
		TRefPtr<CResourceDescriptor_VectorField>	procedural = m_File->New<CResourceDescriptor_VectorField>();
		procedural->m_VectorFieldResource = CString("fields/qw_unused.fga");
		TRefPtr<CResourceDescriptor_Shape>	mesh = Shape(ShapeType_Mesh, "meshes/qw_rock.fbx");
		TRefPtr<CResourceDescriptor_Shape>	sphere = Shape(ShapeType_Sphere, "meshes/qw_unused.fbx");
		TRefPtr<CResourceDescriptor_Text>	external = Text(CResourceDescriptor_Text::Source_External);
		TRefPtr<CResourceDescriptor_Text>	inlined = Text(CResourceDescriptor_Text::Source_Inline);
		TRefPtr<CResourceDescriptor_EventStream>	cached = m_File->New<CResourceDescriptor_EventStream>();
		cached->m_EventSource = CResourceDescriptor_EventStream::Source_External;
		cached->m_EventStreamResource = CString("caches/qw_start.qwsc");
		TRefPtr<CResourceDescriptor_EventStream>	keyed = m_File->New<CResourceDescriptor_EventStream>();
		keyed->m_EventStreamResource = CString("caches/qw_unused.qwsc");		// inline keys: not read

		CParticleDescriptor	*d = AddLayer();
		AddSampler(d, SSampler::SamplerType_Image, "ignored/data.png", 0x5u, image.Get());
		AddSampler(d, SSampler::SamplerType_Image, "", 0, tiled.Get());
		AddSampler(d, SSampler::SamplerType_ImageAtlas, "", 0, atlas.Get());
		AddSampler(d, SSampler::SamplerType_AnimTrack, "", 0, track.Get());
		AddSampler(d, SSampler::SamplerType_AnimTrack, "", 0, baked.Get());
		AddSampler(d, SSampler::SamplerType_VectorField, "", 0, field.Get());
		AddSampler(d, SSampler::SamplerType_VectorField, "", 0, procedural.Get());
		AddSampler(d, SSampler::SamplerType_Geometry, "", 0x401u, mesh.Get());
		AddSampler(d, SSampler::SamplerType_Geometry, "", 0, sphere.Get());
		AddSampler(d, SSampler::SamplerType_Text, "", 0, external.Get());
		AddSampler(d, SSampler::SamplerType_Text, "", 0, inlined.Get());
		AddSampler(d, SSampler::SamplerType_EventStream, "", 0, cached.Get());
		AddSampler(d, SSampler::SamplerType_EventStream, "", 0, keyed.Get());
		AddSampler(d, SSampler::SamplerType_Image, "", 0, mesh.Get());			// not an image descriptor
		AddSampler(d, SSampler::SamplerType_Audio, "audio/qw_data.wav", 0, image.Get());	// audio takes no path from objects
		EXPECT_TRUE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		struct SExpected { const char *m_Path; u32 m_Type; u64 m_Flags; };
		const SExpected	expected[] =
		{
			{ "textures/qw_fire.png", 4, 1u | (0x5u << 3) }, { "textures/qw_fire.atlas", 5, 1 }, { "textures/qw_tiles.png", 4, 1 },
			{ "textures/qw_smoke.atlas", 5, 1 }, { "anims/qw_path.fbx", 7, 1 }, { "anims/qw_path.qwan", 7, 1 }, { "anims/qw_baked.qwan", 7, 1 },
			{ "fields/qw_wind.fga", 8, 1 }, { "meshes/qw_rock.fbx", 3, 1u | (0x1u << 3) | (0x1u << 13) },
			{ "texts/qw_lines.txt", 10, 1 }, { "fonts/qw_font.fnt", 9, 1 }, { "fonts/qw_font.fnt", 9, 1 }, { "caches/qw_start.qwsc", 12, 1 },
		};
		ASSERT_EQ(m_Recorder.m_Seen.size(), QW_ARRAY_COUNT(expected));
		for (u32 i = 0; i < QW_ARRAY_COUNT(expected); ++i)
		{
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Path, expected[i].m_Path) << i;
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Type, expected[i].m_Type) << i;
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Flags, expected[i].m_Flags) << i;
		}
	}

	// Renderers follow the samplers, class by class: path properties of
	// types 12 to 15, then the material, each with its referencer.
	TEST_F(EffectDependencies, Renderers)
	{
		CParticleDescriptor	*d = AddLayer();
		AddSampler(d, SSampler::SamplerType_Image, "textures/qw_a.png");
		SParticleDeclaration::SRenderer	&ribbon = AddRenderer(d, 1, "materials/qw_ribbon.qwma", {});
		SParticleDeclaration::SRenderer	&billboard = AddRenderer(d, 0, "", { { 12, "textures/qw_b.png" }, { 13, "textures/qw_b.atlas" },
																			 { 14, "meshes/qw_b.fbx" }, { 15, "audio/qw_b.wav" },
																			 { 11, "textures/qw_skipped.png" }, { 12, "" } });
		AddRenderer(d, 2, "", {});		// nothing to report
		EXPECT_TRUE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		const std::vector<std::pair<std::string, u32>>	expected =
		{
			{ "textures/qw_a.png", 4 }, { "textures/qw_b.png", 4 }, { "textures/qw_b.atlas", 5 }, { "meshes/qw_b.fbx", 3 },
			{ "audio/qw_b.wav", 11 }, { "materials/qw_ribbon.qwma", 14 },
		};
		ASSERT_EQ(m_Recorder.m_Seen.size(), expected.size());
		for (u32 i = 0; i < expected.size(); ++i)
		{
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Path, expected[i].first);
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Type, expected[i].second);
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Flags, i == 0 ? 1u : 2u);
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Referencers, i == 0 ? 0u : 1u);
		}
		EXPECT_EQ(m_Recorder.m_Seen[1].m_SubObject, &billboard.m_Properties[0]);
		EXPECT_EQ(m_Recorder.m_Seen[5].m_SubObject, nullptr);
		(void)ribbon;
	}

	// An unbuilt layer or a false answer makes the result false; the walk
	// still reports everything else.
	TEST_F(EffectDependencies, FailuresDoNotStopTheWalk)
	{
		AddSampler(AddLayer(false), SSampler::SamplerType_Image, "textures/qw_unbuilt.png");
		m_Effect->m_ConnectionMap->AddLayerSlot();		// a null descriptor is skipped
		AddSampler(AddLayer(), SSampler::SamplerType_Image, "textures/qw_built.png");
		SetAttributeSamplers({ { Shape(ShapeType_Mesh, "meshes/qw_attr.fbx").Get(), { SSampler::SamplerType_Geometry, 0x3u } } });
		EXPECT_FALSE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		ASSERT_EQ(m_Recorder.m_Seen.size(), 2u);
		EXPECT_EQ(m_Recorder.m_Seen[0].m_Path, "textures/qw_built.png");
		EXPECT_EQ(m_Recorder.m_Seen[1].m_Path, "meshes/qw_attr.fbx");

		m_Effect->m_ConnectionMap->m_LayerSlots[0].m_Descriptor = nullptr;
		m_Recorder.m_Seen.clear();
		EXPECT_TRUE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		m_Recorder.m_Answer = false;
		m_Recorder.m_Seen.clear();
		EXPECT_FALSE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		EXPECT_EQ(m_Recorder.m_Seen.size(), 2u);
	}

	// Attribute-sampler defaults: path and type by the descriptor's class,
	// usage bits by the declared sampler type.
	TEST_F(EffectDependencies, AttributeSamplers)
	{
		TRefPtr<CResourceDescriptor_Image>	image = m_File->New<CResourceDescriptor_Image>();
		image->m_TextureResource = CString("textures/qw_attr.png");
		TRefPtr<CResourceDescriptor_ImageAtlas>	atlas = m_File->New<CResourceDescriptor_ImageAtlas>();
		atlas->m_AtlasDefinition = CString("textures/qw_attr.atlas");
		SetAttributeSamplers({
			{ nullptr, { SSampler::SamplerType_Image, 0 } },
			{ Shape(ShapeType_Box, "meshes/qw_box.fbx").Get(), { SSampler::SamplerType_Geometry, 0 } },
			{ Shape(ShapeType_Mesh, "meshes/qw_attr.fbx").Get(), { SSampler::SamplerType_Geometry, 0x1001u } },
			{ image.Get(), { SSampler::SamplerType_Image, 0x1Fu } },
			{ atlas.Get(), { SSampler::SamplerType_ImageAtlas, 0x1u } },
			{ Text(CResourceDescriptor_Text::Source_External).Get(), { SSampler::SamplerType_Text, 0 } },
			{ Text(CResourceDescriptor_Text::Source_Inline).Get(), { SSampler::SamplerType_Text, 0 } },
		});
		EXPECT_TRUE(m_Effect->GatherResourceDependencies(m_Recorder.Callback()));
		ASSERT_EQ(m_Recorder.m_Seen.size(), 6u);
		EXPECT_EQ(m_Recorder.m_Seen[0].m_Path, "meshes/qw_attr.fbx");
		EXPECT_EQ(m_Recorder.m_Seen[0].m_Type, 3u);
		EXPECT_EQ(m_Recorder.m_Seen[0].m_Flags, 1u | (0x1u << 3) | (0x1ull << 15));
		EXPECT_EQ(m_Recorder.m_Seen[1].m_Type, 4u);
		EXPECT_EQ(m_Recorder.m_Seen[1].m_Flags, 1u | (0xFu << 3));
		EXPECT_EQ(m_Recorder.m_Seen[2].m_Type, 5u);
		EXPECT_EQ(m_Recorder.m_Seen[2].m_Flags, 1u);
		EXPECT_EQ(m_Recorder.m_Seen[3].m_Path, "texts/qw_lines.txt");
		// Both texts read their font metrics, inline or not.
		for (const u32 i : { 4u, 5u })
		{
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Path, "fonts/qw_font.fnt");
			EXPECT_EQ(m_Recorder.m_Seen[i].m_Type, 9u);
		}
	}

	// One entry per (exact path, type), in first-met order; flags OR-ed and
	// referencers appended. Paths are not normalised.
	TEST_F(EffectDependencies, MergeKeepsPathsAsStored)
	{
		CParticleDescriptor	*d = AddLayer();
		AddSampler(d, SSampler::SamplerType_Image, "textures/qw_fire.png", 0x4u);
		AddSampler(d, SSampler::SamplerType_Image, "Textures/QW_Fire.png");
		AddSampler(d, SSampler::SamplerType_ImageAtlas, "textures/qw_fire.png");
		AddSampler(d, SSampler::SamplerType_Image, "../outside/qw_fire.png");
		SParticleDeclaration::SRenderer	&billboard = AddRenderer(d, 0, "", { { 12, "textures/qw_fire.png" } });
		AddRenderer(d, 0, "", { { 12, "textures/qw_fire.png" } });
		CResourceDependencyList	list;
		m_Effect->CollectResourceDependencies(list);
		ASSERT_EQ(list.Count(), 4u);
		EXPECT_EQ(std::string(list[0].m_Path.Data()), "textures/qw_fire.png");
		EXPECT_EQ(list[0].m_Type, 4u);
		EXPECT_EQ(list[0].m_Flags, 1u | 2u | (0x4u << 3));
		ASSERT_EQ(list[0].m_Referencers.Count(), 2u);
		EXPECT_EQ(list[0].m_Referencers[0].m_Object, &billboard);
		EXPECT_EQ(list[0].m_Referencers[0].m_SubObject, &billboard.m_Properties[0]);
		EXPECT_EQ(std::string(list[1].m_Path.Data()), "Textures/QW_Fire.png");
		EXPECT_EQ(list[2].m_Type, 5u);
		EXPECT_EQ(std::string(list[3].m_Path.Data()), "../outside/qw_fire.png");
		EXPECT_EQ(list[1].m_Referencers.Count(), 0u);

		// Collecting again into the same list merges into its entries.
		m_Effect->CollectResourceDependencies(list);
		ASSERT_EQ(list.Count(), 4u);
		EXPECT_EQ(list[0].m_Referencers.Count(), 4u);
		EXPECT_EQ(std::string(list[3].m_Path.Data()), "../outside/qw_fire.png");

		// Referencers beyond the inline room (4) move to the heap.
		SResourceDependency	record(CString("textures/qw_fire.png"), 4, 0);
		record.m_Referencers.PushBack(SResourceDependency::SReferencer{ &record, nullptr });
		for (u32 i = 0; i < 3; ++i)
			EXPECT_TRUE(CParticleEffect::_MergeResourceDependency(list, record));
		EXPECT_EQ(list.Count(), 4u);
		EXPECT_EQ(list[0].m_Referencers.Count(), 7u);
		EXPECT_TRUE(list[0].m_Referencers.UsesHeap());
		EXPECT_EQ(list[0].m_Referencers[2].m_Object, &billboard);
		EXPECT_EQ(list[0].m_Referencers[6].m_Object, &record);
	}

	// The source walk: string fields with a dependency semantic, typed by
	// semantic code or by the input pin's data type, flagged 4 while active.
	TEST_F(EffectDependencies, SourceWalk)
	{
		TRefPtr<CParticleTimelineTrack>	track = m_File->New<CParticleTimelineTrack>();
		track->m_EventStreamResource = CString("caches/qw_burst.qwsc");
		PParticleNode	node = m_File->NewNode(nullptr, { { "Texture", Nodegraph::DataType_DataImage }, { "Scale", Nodegraph::DataType_Float } }, {});
		ASSERT_NE(node, nullptr);
		node->InputPin(0)->m_ValueD = CString("textures/qw_node.png");
		node->InputPin(1)->m_ValueD = CString("textures/qw_float.png");

		auto	run = [&](const TResourceObjectFilter &filter)
		{
			m_Recorder.m_Seen.clear();
			EXPECT_TRUE(m_Effect->GatherSourceResourceDependencies(m_Recorder.Callback(), filter));
			std::vector<SSeen>	found;
			for (const SSeen &s : m_Recorder.m_Seen)
			{
				EXPECT_NE(s.m_Path, "textures/qw_float.png");
				if (s.m_Path == "caches/qw_burst.qwsc" || s.m_Path == "textures/qw_node.png")
					found.push_back(s);
			}
			return found;
		};

		std::vector<SSeen>	found = run(TResourceObjectFilter());
		ASSERT_EQ(found.size(), 1u);		// the track's cache is off
		EXPECT_EQ(found[0].m_Path, "textures/qw_node.png");
		EXPECT_EQ(found[0].m_Type, 4u);
		EXPECT_EQ(found[0].m_Flags, 4u);

		track->m_UseSimCache = true;
		node->m_Active = false;
		found = run(TResourceObjectFilter());
		ASSERT_EQ(found.size(), 2u);
		EXPECT_EQ(found[0].m_Path, "caches/qw_burst.qwsc");
		EXPECT_EQ(found[0].m_Type, 13u);
		EXPECT_EQ(found[0].m_Flags, 4u);
		EXPECT_EQ(found[1].m_Flags, 0u);

		// The filter leaves the track out.
		struct SFilter
		{
			bool	Skip(const CBaseObject *o) { return o == m_Skip; }
			const CBaseObject	*m_Skip;
		}	skip{ track.Get() };
		found = run(TResourceObjectFilter::Bind<SFilter, &SFilter::Skip>(&skip));
		ASSERT_EQ(found.size(), 1u);
		EXPECT_EQ(found[0].m_Path, "textures/qw_node.png");

		CResourceDependencyList	list;
		EXPECT_TRUE(m_Effect->CollectSourceResourceDependencies(list, TResourceObjectFilter()));
		m_Recorder.m_Answer = false;
		EXPECT_FALSE(m_Effect->GatherSourceResourceDependencies(m_Recorder.Callback(), TResourceObjectFilter()));
	}

	TEST_F(EffectDependencies, SourceDependencyTypes)
	{
		const u32	expected[] = { 0, 1, 4, 5, 9, 8, 3, 0, 0, 11, 13, 14, 0, 0 };
		for (u32 s = 0; s < QW_ARRAY_COUNT(expected); ++s)
			EXPECT_EQ(CParticleEffect::_SourceDependencyType(m_Effect.Get(), 0, s), expected[s]) << s;
	}
}
