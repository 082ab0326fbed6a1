/*
 * Builds small particle effects in memory, returns them as bytes, and registers the Godot classes
 * that tests of them need. An effect is put together as a layer graph and a list of attribute and
 * sampler declarations; a baked one is then compiled, given a billboard and perhaps a spawn event,
 * cached and written. A build, compile or write that fails gives an empty vector. Class
 * registration is a chain in which each later stage first runs the one before it, guarded by flags
 * that UnregisterFixtureClasses clears. CEffectHostScope keeps a scene and settings installed in
 * QWEffectHost while it lives.
 */
#include "qw_effect_fixture.h"

#include "internal/editor/qw_editor_plugin.h"
#include "internal/editor/qw_emitter_properties_editor.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "core/qw_effect.h"
#include "core/qw_effect_host.h"
#include "internal/qw_project_settings.h"
#include "internal/qw_scene.h"
#include "scene/qw_emitter_3d.h"

#include "ps_test_support.h"

#include "pt_effect_compiler.h"
#include "ps_attribute_list.h"
#include "ps_attributes.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_renderer_declaration.h"

#include "hbo_file.h"
#include "hbo_serializer.h"
#include "kr_message_stream.h"
#include "kr_mem.h"
#include "kr_stream.h"

#include <godot/classes/resource_loader.hpp>
#include <godot/core/class_db.hpp>

#include <cstring>
#include <string>

using namespace Flarewisp;

namespace QwGodotTest
{
	namespace
	{
		// Generator tag put on the baked files just before they are written.
		constexpr u32	kTagBake = 0x454B4142u;

		// Finds the field by name and passes SetField the address of the value. V is deduced from
		// the argument, so a call site converts to the type it wants stored, as s32(a.m_Type) does
		// for an enum. False means that the name was not found or the value was refused.
		template<typename V>
		bool	_Set(CBaseObject *object, const char *field, const V &value)
		{
			const u32	index = object->FindFieldIndex(CStringView(field));
			return index != kInvalidIndex && object->SetField(index, &value);
		}

		// Float, integer and bool values sit side by side, and _Attribute writes them all whatever
		// m_Type is. Count as an int has its default 3 in m_DefaultI and 0 in m_DefaultF; as a
		// float it has its 7 in m_DefaultF.
		struct SAttribute
		{
			const char	*m_Name;
			EBaseTypeID	m_Type;
			s32			m_Semantic;
			CFloat4		m_DefaultF;
			CInt4		m_DefaultI;
			CBool4		m_DefaultB;
			// Drives HasMin and HasMax together, so an attribute has both bounds or neither. The
			// ranges are written even when this is false.
			bool		m_Bounded;
			CFloat4		m_MinF, m_MaxF;
			CInt4		m_MinI, m_MaxI;
		};

		struct SSampler
		{
			const char	*m_Name;
			s32			m_Type;
		};

		// Returns the declaration as a base reference, so that attributes and samplers can share
		// one vector in _EffectFixture.
		PBaseObject	_Attribute(QwParticlesTest::CScratchFile &file, const SAttribute &a)
		{
			TRefPtr<CParticleAttributeDeclaration>	d = file.New<CParticleAttributeDeclaration>();
			_Set(d.Get(), "ExportedName", CString(a.m_Name));
			_Set(d.Get(), "ExportedType", s32(a.m_Type));
			_Set(d.Get(), "Semantic", a.m_Semantic);
			_Set(d.Get(), "HasMin", a.m_Bounded);
			_Set(d.Get(), "HasMax", a.m_Bounded);
			_Set(d.Get(), "MinValueF4", a.m_MinF);
			_Set(d.Get(), "MaxValueF4", a.m_MaxF);
			_Set(d.Get(), "MinValueI4", a.m_MinI);
			_Set(d.Get(), "MaxValueI4", a.m_MaxI);
			_Set(d.Get(), "DefaultValueF4", a.m_DefaultF);
			_Set(d.Get(), "DefaultValueI4", a.m_DefaultI);
			_Set(d.Get(), "DefaultValueB4", a.m_DefaultB);
			return PBaseObject(d.Get());
		}

		PBaseObject	_Sampler(QwParticlesTest::CScratchFile &file, const SSampler &s)
		{
			TRefPtr<CParticleAttributeSamplerDeclaration>	d = file.New<CParticleAttributeSamplerDeclaration>();
			_Set(d.Get(), "ExportedName", CString(s.m_Name));
			_Set(d.Get(), "ExportedType", s.m_Type);
			return PBaseObject(d.Get());
		}

		SRendererProperty	_Property(const char *name, u32 type, const char *path)
		{
			SRendererProperty	p;
			p.m_Name = CStringId(name);
			p.m_Type = type;
			// The same raw words go into every property; what tells the image properties apart is
			// m_Path.
			const u32	raw[4] = { 1, 0, 0, 0 };
			p.SetValueRaw(raw);
			if (path != nullptr)
				p.m_Path = CString(path);
			return p;
		}

		std::vector<u8>	_Write(CBaseObjectFile *file)
		{
			CDynamicMemoryStream	out;
			CMessageStream			messages;
			HBO::CSerializerQWBO	serializer;
			std::vector<u8>			bytes;
			// The stream's position after the write is the number of bytes written. Bytes are
			// copied only on success, so an empty result is the sign of failure.
			if (serializer.WriteFile(out, file, messages, false))
				bytes.assign(out.Data(), out.Data() + out.Tell());
			return bytes;
		}

		// The billboard a renderer node of the layer would have given it.
		bool	_AddBillboard(CParticleDescriptor &descriptor)
		{
			SRendererDeclaration	billboard;
			billboard.m_MaterialPath = CString("materials/qw_fire.qwma");
			billboard.m_Properties.PushBack(_Property("Diffuse", PropertyType_Bool, nullptr));
			billboard.m_Properties.PushBack(_Property("Diffuse.DiffuseMap", PropertyType_ImagePath, "textures/fire.png"));
			billboard.m_Properties.PushBack(_Property("Distortion", PropertyType_Bool, nullptr));
			billboard.m_Properties.PushBack(_Property("Distortion.DistortionMap", PropertyType_ImagePath, "../../outside.png"));
			billboard.m_Properties.PushBack(_Property("Extra.Absolute", PropertyType_ImagePath, "/tmp/qw_absolute.png"));
			billboard.m_Properties.PushBack(_Property("Extra.Ash", PropertyType_ImagePath, "textures/ash.png"));
			billboard.m_Properties.PushBack(_Property("Extra.FireAgain", PropertyType_ImagePath, "textures/fire.png"));
			// A failed PushBack gives kInvalidIndex, which turns into false here and makes
			// _EffectFixture return no bytes.
			return descriptor.m_Declaration.m_Renderers[Renderer_Billboard].PushBack(std::move(billboard)) != kInvalidIndex;
		}
	}

	namespace
	{
		// What the fixtures registered, so that a test of the extension's own
		// registration can take it all back first.
		bool	s_EffectClasses = false, s_EmitterClasses = false, s_AudioClasses = false, s_EditorClasses = false;
		// Held by pointer, so no static destructor releases the loader at process exit;
		// UnregisterFixtureClasses chooses the moment instead.
		godot::Ref<godot::ResourceFormatLoaderQWEffect>	*s_Loader = nullptr;
		u32		s_Generation = 0;
	}

	void	RegisterEffectClasses()
	{
		if (s_EffectClasses)
			return;
		s_EffectClasses = true;
		godot::ClassDB::register_class<godot::QWAttributeDesc>();
		godot::ClassDB::register_class<godot::QWAttributeSamplerDesc>();
		godot::ClassDB::register_class<godot::ResourceFormatLoaderQWEffect>();
		godot::ClassDB::register_class<godot::QWEffect>();
		s_Loader = new godot::Ref<godot::ResourceFormatLoaderQWEffect>();
		// The loader is created after its class is registered above, because instantiating an
		// extension class relies on that registration.
		s_Loader->instantiate();
		godot::ResourceLoader::get_singleton()->add_resource_format_loader(*s_Loader);
	}

	void	RegisterEmitterClasses()
	{
		if (s_EmitterClasses)
			return;
		s_EmitterClasses = true;
		// A base class must be registered before the classes derived from it. QWTestSampler
		// derives from this one, so its suite calls RegisterEmitterClasses first.
		godot::ClassDB::register_class<godot::QWAttributeSampler>();
		godot::ClassDB::register_class<Flarewisp::QWAttributeSamplerShape>();
		godot::ClassDB::register_class<Flarewisp::QWAttributeSamplerImage>();
		RegisterEffectClasses();
		godot::ClassDB::register_class<godot::QWAttributeList>();
		godot::ClassDB::register_class<godot::QWEmitter3D>();
	}

	void	RegisterAudioClasses()
	{
		if (s_AudioClasses)
			return;
		s_AudioClasses = true;
		RegisterEmitterClasses();
		godot::ClassDB::register_class<QWAttributeSamplerAudio>();
		godot::ClassDB::register_class<QWAudioEffectCapture>();
		godot::ClassDB::register_class<QWAudioEffectCaptureInstance>();
	}

	// Safe to call after any earlier stage: if RegisterEmitterClasses has already run, this adds
	// only the audio and editor classes, because the emitter stage returns at its flag.
	void	RegisterEditorClasses()
	{
		if (s_EditorClasses)
			return;
		s_EditorClasses = true;
		RegisterAudioClasses();
		godot::ClassDB::register_class<QWEffectImporter>();
		godot::ClassDB::register_class<QWExportPlugin>();
		godot::ClassDB::register_class<QWInspectorPlugin>();
		godot::ClassDB::register_class<QWEditorPlugin>();
		godot::ClassDB::register_class<QWEmitterPropertiesEditor>();
	}

	void	UnregisterFixtureClasses()
	{
		// The loader is an instance of a class that the loop below removes, so it is withdrawn and
		// released first. It is null when the effect classes were never registered.
		if (s_Loader != nullptr)
		{
			godot::ResourceLoader::get_singleton()->remove_resource_format_loader(*s_Loader);
			delete s_Loader;
			s_Loader = nullptr;
		}
		// The comparison comes before the decrement, so the body runs from the highest level down
		// to 0, and editor classes go before the scene classes they may build on.
		for (s32 level = GDEXTENSION_MAX_INITIALIZATION_LEVEL; level-- > 0;)
			godot::ClassDB::deinitialize(static_cast<GDExtensionInitializationLevel>(level));
		// The flags must fall together with the classes, or the next Register call would return
		// early and leave them missing.
		s_EffectClasses = s_EmitterClasses = s_AudioClasses = s_EditorClasses = false;
		++s_Generation;
	}

	u32	FixtureGeneration() { return s_Generation; }

	CEffectHostScope::CEffectHostScope()
	{
		m_Settings = Mem::New<QWProjectSettings>(false);
		m_Scene = Mem::New<QWScene>();
		// A failed allocation leaves a null pointer that Ok() reports, so callers check Ok()
		// before using the members.
		if (m_Settings != nullptr)
		{
			m_Settings->m_PackRoot = CString("res://fx");
			m_Settings->load_ifn();
		}
		QWEffectHost::Set(m_Scene, m_Settings);
	}

	CEffectHostScope::~CEffectHostScope()
	{
		// The host lets go of both pointers before they are freed, so it is never left holding a
		// dead scene or settings.
		QWEffectHost::Set(nullptr, nullptr);
		Mem::Delete(m_Scene);
		Mem::Delete(m_Settings);
	}

	static std::vector<u8>	_EffectFixture(u32 version, bool spawning, bool source);

	std::vector<u8>	BakedEffectFixture(u32 version, bool spawning)
	{
		return _EffectFixture(version, spawning, false);
	}

	std::vector<u8>	EffectSourceFixture()
	{
		// The spawning argument has no effect here, because a source fixture returns before it is
		// read.
		return _EffectFixture(1, false, true);
	}

	// Does the work for both baked and source fixtures. Only version 2 selects the later
	// attributes and the swapped samplers; any other number gets the first set, though it still
	// appears in the path.
	static std::vector<u8>	_EffectFixture(u32 version, bool spawning, bool source)
	{
		const bool	second = version == 2;
		const std::string	path = "fixtures/qw_fire_v" + std::to_string(version) + ".qwfx";
		QwParticlesTest::CScratchFile	file(path.c_str());
		PParticleEffect	effect = file.New<CParticleEffect>();
		// Keeps nodes and declarations referenced until the function returns. Its last five
		// entries are also read back by position to fill links, so nothing may be pushed between
		// the declarations and that loop.
		std::vector<PBaseObject>	keep;

		// The layer: a constant life, compiled for the CPU.
		PParticleNodeGraph	events = file.New<CParticleNodeGraph>();
		PParticleNodeGraph	layer = file.New<CParticleNodeGraph>();
		_Set(events.Get(), "CustomName", CStringUnicode::FromUTF8("Layers"));
		_Set(events.Get(), "GraphType", CParticleNodeGraph::GraphType_Event);
		_Set(layer.Get(), "CustomName", CStringUnicode::FromUTF8("Fire"));
		_Set(layer.Get(), "Public", true);
		PParticleNodeConstant	life = CParticleNodeConstant::CreateInGraph(layer.Get(), Nodegraph::DataType_Float);
		TRefPtr<CParticleNodeSetLife>	setLife = CParticleNodeSetLife::CreateInGraph(layer.Get());
		if (life == nullptr || setLife == nullptr)
			return {};
		life->m_ValueF = CFloat4(2.0f);
		setLife->m_InfiniteLifeCheck = false;
		// Graphs are built from the inside out: the layer first, then the event graph whose layer
		// node refers to it, and only then does the effect take the event graph.
		if (!QwParticlesTest::Connect(life.Get(), 0, setLife.Get(), 0) || !layer->Build())
			return {};
		keep.push_back(PBaseObject(life.Get()));
		keep.push_back(PBaseObject(setLife.Get()));
		keep.push_back(PBaseObject(CParticleNodeLayer::CreateInGraph(events.Get(), layer.Get()).Get()));
		if (!events->Build())
			return {};
		effect->m_LayerGraph = events;

		// Its exports.
		const SAttribute	first[3] = {
			{ "Colour", BaseType_Float3, CParticleAttributeDeclaration::DataSemantic_Color, CFloat4(1.0f, 0.5f, 0.25f, 0.0f), CInt4(0), CBool4(false), false,
			  CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(100) },
			{ "Count", BaseType_Int, 0, CFloat4(0.0f), CInt4(3, 0, 0, 0), CBool4(false), true, CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(10) },
			{ "Flags", BaseType_Bool2, 0, CFloat4(0.0f), CInt4(0), CBool4(true, false, false, false), false, CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(100) },
		};
		// Matches first position by position, because the UID follows the order of creation. Count
		// moves from int to float, so its bounds move from the integer pair to the float pair, and
		// Flags is copied unchanged.
		const SAttribute	later[3] = {
			{ "Tint", BaseType_Float2, CParticleAttributeDeclaration::DataSemantic_Color, CFloat4(1.0f, 0.5f, 0.0f, 0.0f), CInt4(0), CBool4(false), false,
			  CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(100) },
			{ "Count", BaseType_Float, 0, CFloat4(7.0f, 0.0f, 0.0f, 0.0f), CInt4(0), CBool4(false), true, CFloat4(-5.0f), CFloat4(50.0f), CInt4(0), CInt4(100) },
			first[2],
		};
		const SSampler	samplers[2] = { { "Shape", CParticleAttributeSamplerDeclaration::SamplerType_Geometry },
										{ "Ramp", CParticleAttributeSamplerDeclaration::SamplerType_Curve } };
		// Objects take their UIDs in the order they are made: both versions
		// make them in one order, and the second lists the samplers swapped.
		HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	links;
		for (u32 i = 0; i < 3; ++i)
			keep.push_back(_Attribute(file, second ? later[i] : first[i]));
		for (u32 i = 0; i < 2; ++i)
			keep.push_back(_Sampler(file, samplers[i]));
		// Offsets into the last five entries of keep: 0 to 2 are the attributes, 3 is Shape and 4
		// is Ramp. Version 2 therefore lists 0, 1, 2, 4, 3.
		const size_t	order[5] = { 0, 1, 2, second ? 4u : 3u, second ? 3u : 4u };
		// Three graph nodes precede the declarations, so keep has 8 entries and offset 4 reads
		// keep[8 - 5 + 4], which is keep[7], Ramp. The cast is unchecked and holds only because
		// these five are all declarations.
		for (size_t i : order)
			links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(static_cast<CParticleAttributeDeclarationAbstract*>(keep[keep.size() - 5 + i].Get())));
		TRefPtr<CParticleAttributeList>	list = file.New<CParticleAttributeList>();
		_Set(list.Get(), "AttributeAndSamplerList", links);
		_Set(effect.Get(), "AttributeFlatList", PBaseObject(list.Get()));

		if (source)
			return _Write(file.Get());

		// The compile: the layer draws nothing yet, so the map optimiser stays
		// off; the billboard joins the compiled layer before its cache is written.
		CEffectCompiler	compiler;
		if (!QwParticlesTest::CompileWithoutMapOptimizer(effect.Get()) || !compiler.CompileEffect(effect.Get()))
			return {};
		const TRefPtr<CEventConnectionMap>	map = effect->ConnectionMap();
		// The event graph has one layer node, so exactly one slot is expected. This check is what
		// allows index 0 here and in the spawn wiring.
		if (map == nullptr || map->m_LayerSlots.Count() != 1 || map->m_LayerSlots[0].m_Descriptor == nullptr ||
			!_AddBillboard(*map->m_LayerSlots[0].m_Descriptor))
			return {};
		// The link is stored at both ends: the event lists layer 0 as a target, and layer 0 lists
		// the event as a parent. The entry slot then points at the event and becomes the map's
		// entry point, once every addition has succeeded.
		if (spawning)
		{
			const u32	entry = map->AddEntrySlot();
			const u32	event = map->AddEventSlot(CStringId("Spawn"), kInvalidIndex);
			if (entry == kInvalidIndex || event == kInvalidIndex || map->m_EventSlots[event].m_LayerTargets.PushBack(0u) == kInvalidIndex ||
				map->m_LayerSlots[0].m_ParentEventSlots.PushBack(event) == kInvalidIndex)
				return {};
			map->m_EntrySlots[entry].m_EventSlot = event;
			map->m_EntryPointID = entry;
		}
		// Runs after the spawn wiring, so that the added slots are in the map when the cache is
		// filled.
		effect->FillLayerGraphCompileCache(compiler.BuildArgs(), CStringView("Default"));
		if (effect->LayerGraphCompileCaches.Empty())
			return {};

		// Set beyond the source exit, so the file from EffectSourceFixture gets neither the tag
		// nor the binary flag.
		file.Get()->SetGenerator(kTagBake);
		file.Get()->SetLoadedFromBinary(true);
		return _Write(file.Get());
	}
}

namespace QwGodotTest
{
	// The effect gets no layer graph and is never compiled, yet its file is marked just like a
	// baked one.
	std::vector<u8>	BakedEffectWithoutMap()
	{
		QwParticlesTest::CScratchFile	file("fixtures/qw_no_map.qwfx");
		PParticleEffect	effect = file.New<CParticleEffect>();
		file.Get()->SetGenerator(kTagBake);
		file.Get()->SetLoadedFromBinary(true);
		return _Write(file.Get());
	}
}
