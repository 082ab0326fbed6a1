// What the renderer tests share: the plug-in started in the stand-in (with
// or without its own frame collector), the shaders its materials load, a
// scenario, and layers of hand-made particles in the scene's medium
// collection: streams "EffectID", "pos" (float3), "size" (float), "on"
// (bool), "self" and "parent" (int2: one ribbon per spawn), "axis" (float3, z),
// then one per additional input a renderer declares (component c of particle
// k holding 10 k + c), bound to the renderer
// slots position 0, size 1, enabled 2, ribbon axis 8, self id 9, parent id 10
// and 100 + i.
#pragma once

#include "qw_editor_steps.h"
#include "qw_godot_env.h"

#include "core/qw_renderer_material.h"
#include "engine/render/qw_frame_collector.h"
#include "internal/qw_scene.h"
#include "qw_plugin.h"

#include "rh_render_medium.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "ps_particles.h"
#include "ps_renderer_data.h"
#include "ps_storage.h"
#include "cp_value_types.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin/meshes.hpp"
#include "standin/recorder.hpp"
#include "standin/resources.hpp"
#include "standin/rendering.hpp"

namespace QwRenderTest
{
	using namespace Flarewisp;

	using QwGodotTest::GodotRid;
	using QwGodotTest::StandinRid;

	// The octahedral decoding of a unit direction from two 16-bit values,
	// written apart from the encoder.
	inline CFloat3	DecodeOctahedral(u16 a, u16 b)
	{
		float	x = a / 65535.0f * 2.0f - 1.0f;
		float	y = b / 65535.0f * 2.0f - 1.0f;
		const float	z = 1.0f - std::fabs(x) - std::fabs(y);
		if (z < 0.0f)
		{
			const float	ox = x;
			x = (1.0f - std::fabs(y)) * (ox >= 0.0f ? 1.0f : -1.0f);
			y = (1.0f - std::fabs(ox)) * (y >= 0.0f ? 1.0f : -1.0f);
		}
		const float	l = std::sqrt(x * x + y * y + z * z);
		return CFloat3(x / l, y / l, z / l);
	}

	// One renderer property: a bool ("Lit", "Lit.CastShadows"), an int, a
	// float, a float pair or a path.
	struct SProp
	{
		enum EKind { Bool, Int, Float, Float2, Path };
		const char	*m_Name;
		EKind		m_Kind = Bool;
		float		m_Value[2] = { 1.0f, 0.0f };
		const char	*m_Path = nullptr;
	};
	inline SProp	Path(const char *name, const char *path) { return SProp{ name, SProp::Path, {}, path }; }
	inline SProp	On(const char *name) { return SProp{ name }; }
	inline SProp	Off(const char *name) { return SProp{ name, SProp::Bool, { 0.0f, 0.0f } }; }
	inline SProp	Int(const char *name, s32 value) { return SProp{ name, SProp::Int, { float(value), 0.0f } }; }
	inline SProp	Float(const char *name, float value) { return SProp{ name, SProp::Float, { value, 0.0f } }; }
	inline SProp	Float2(const char *name, float x, float y) { return SProp{ name, SProp::Float2, { x, y } }; }

	// A renderer declaration: properties and additional inputs (name, base type).
	struct SRendererDesc
	{
		SRendererDesc(u32 kind = Renderer_Billboard, std::vector<SProp> props = {}, std::vector<std::pair<const char*, u32>> inputs = {})
		:	m_Kind(kind), m_Props(std::move(props)), m_Inputs(std::move(inputs)) {}

		u32									m_Kind = Renderer_Billboard;
		std::vector<SProp>					m_Props;
		std::vector<std::pair<const char*, u32>>	m_Inputs;
	};

	inline void	FillDeclaration(SRendererDeclaration &d, const SRendererDesc &desc)
	{
		for (const SProp &prop : desc.m_Props)
		{
			SRendererProperty	p;
			p.m_Name = CStringId(prop.m_Name);
			u32	raw[4] = {};
			switch (prop.m_Kind)
			{
			case SProp::Bool:	p.m_Type = PropertyType_Bool; raw[0] = prop.m_Value[0] != 0.0f ? 1 : 0; break;
			case SProp::Int:	p.m_Type = PropertyType_Int; raw[0] = u32(s32(prop.m_Value[0])); break;
			case SProp::Float:	p.m_Type = PropertyType_Float; std::memcpy(raw, prop.m_Value, 4); break;
			case SProp::Float2:	p.m_Type = PropertyType_Float2; std::memcpy(raw, prop.m_Value, 8); break;
			case SProp::Path:	p.m_Type = PropertyType_ImagePath; p.m_Path = CString(prop.m_Path); break;
			}
			p.SetValueRaw(raw);
			d.m_Properties.PushBack(std::move(p));
		}
		for (const auto &input : desc.m_Inputs)
		{
			SRendererAdditionalInput	a;
			a.Set(CStringId(input.first), input.second);
			d.m_AdditionalInputs.PushBack(a);
		}
	}

	// The plug-in started (no renderer of its own unless asked) with the
	// shaders of the three kinds, and a scenario.
	class CRenderTest : public ::testing::Test
	{
	protected:
		explicit CRenderTest(bool pluginRenderer = false) : m_PluginRenderer(pluginRenderer) {}
		// Before the fixture's Godot members.
		static void	SetUpTestSuite() { ASSERT_TRUE(QwGodotTest::EnterGodot()); }

		void	SetUp() override
		{
			ASSERT_TRUE(QwGodotTest::EnterGodot());
			for (s32 kind = 0; kind < 3; ++kind)
				m_Folder.Write(QWRendererMaterial::shader_path(kind), "shader_type spatial;\n");
			m_Steps = QwGodotTest::StepsPrintingOn(nullptr);
			QWPlugin::SParts	parts = QWPlugin::SParts::Deliverable();
			parts.m_Steps = &m_Steps;
			if (!m_PluginRenderer)
				parts.m_Renderer = SQWGodotRendererKind();
			QWPlugin::create_singleton(parts);
			ASSERT_TRUE(QWPlugin::get_singleton()->startup());
			m_Scene = QWPlugin::get_scene();
			ASSERT_NE(m_Scene, nullptr);
			m_Scenario = GodotRid(standin::RenderingServer::get()->scenario_create());
			QwGodotTest::TakeErrors();
		}

		void	TearDown() override
		{
			if (m_Collector != nullptr)
			{
				m_Collector->Uninstall();
				Mem::Delete(m_Collector);
				m_Collector = nullptr;
			}
			m_Instances.clear();
			for (TRefPtr<CParticleDescriptor> &d : m_Layers)
				d->m_RendererDatas.Clean();
			QWPlugin::get_singleton()->shutdown();
			m_Layers.clear();
			m_Declarations.clear();
			QWPlugin::destroy_singleton();
			QwGodotTest::TakeErrors();
		}

		// A collector of the test's own, installed on the scene's collection.
		QWFrameCollector	*Install()
		{
			m_Collector = Mem::New<QWFrameCollector>();
			m_Collector->Install(m_Scene->MediumCollection());
			return m_Collector;
		}
		void	Render() { m_Collector->RenderFrame(m_Scene->SceneViews(), m_Scenario); }

		// The batch drawers of the collector's render mediums, in their order.
		std::vector<CRendererBatchDrawer*>	Drawers() const
		{
			std::vector<CRendererBatchDrawer*>	out;
			m_Collector->ForEachRenderMedium([](CParticleRenderMedium *rm, void *arg) {
				static_cast<std::vector<CRendererBatchDrawer*>*>(arg)->push_back(rm->BatchDrawer());
			}, &out);
			return out;
		}
		template<typename T>
		T	*Drawer(u32 i = 0) const
		{
			const std::vector<CRendererBatchDrawer*>	all = Drawers();
			return i < all.size() ? static_cast<T*>(all[i]) : nullptr;
		}

		// A layer drawn by one renderer per description, with `count` particles
		// placed by `place` (position of particle k; sizes 1, all enabled).
		// Spawn adds particles and places every particle of the medium again.
		CParticleMedium	*Layer(std::vector<SRendererDesc> descs, u32 count, std::function<CFloat3(u32)> place = nullptr)
		{
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Usable = true;
			SParticleDeclaration	&decl = d->m_Declaration;
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("pos"), BaseType_Float3, 12, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("size"), BaseType_Float, 4, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("on"), BaseType_Bool, 1, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("self"), BaseType_Int2, 8, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("parent"), BaseType_Int2, 8, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("axis"), BaseType_Float3, 12, 0));
			for (const SRendererDesc &desc : descs)
			{
				m_Declarations.push_back(std::make_unique<SRendererDeclaration>());
				SRendererDeclaration	&rd = *m_Declarations.back();
				FillDeclaration(rd, desc);
				rd.m_Inputs.PushBack(SRendererInput{ 0, 1 });
				rd.m_Inputs.PushBack(SRendererInput{ 1, 2 });
				rd.m_Inputs.PushBack(SRendererInput{ 2, 3 });
				rd.m_Inputs.PushBack(SRendererInput{ 9, 4 });
				rd.m_Inputs.PushBack(SRendererInput{ 10, 5 });
				rd.m_Inputs.PushBack(SRendererInput{ 8, 6 });
				for (u32 i = 0; i < desc.m_Inputs.size(); ++i)
				{
					const u32	type = desc.m_Inputs[i].second;
					rd.m_Inputs.PushBack(SRendererInput{ 100 + i, decl.m_Fields.Count() });
					decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId((std::string("in") + std::to_string(m_Layers.size()) + "_" + std::to_string(i)).c_str()),
						type, Compiler::BaseTypeDesc(s32(type)).m_Size, 0));
				}
			}
			EXPECT_TRUE(d->BuildStreamDef());
			for (u32 i = 0; i < descs.size(); ++i)
				d->m_RendererDatas.PushBack(CRendererDataBase::Create(descs[i].m_Kind, *m_Declarations[m_Declarations.size() - descs.size() + i]));
			m_Layers.push_back(d);
			CParticleMedium	*medium = m_Scene->MediumCollection()->FindOrCreateCompatibleMedium(d.Get());
			EXPECT_NE(medium, nullptr);
			if (medium != nullptr && count != 0)
				Spawn(medium, count, place);
			return medium;
		}

		void	Spawn(CParticleMedium *medium, u32 count, std::function<CFloat3(u32)> place = nullptr)
		{
			CParticleMediumCollection	*collection = m_Scene->MediumCollection();
			PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, collection);
			m_Instances.push_back(instance);
			const CEffectID	id = collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
			ASSERT_TRUE(medium->AppendParticles(id, count));
			CParticleStream_MainMemory	&main = *static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream();
			main.LockPages();
			u32	k = 0;
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				CParticlePage	*page = main.Page(p);
				CFloat3	*positions = reinterpret_cast<CFloat3*>(page->StreamData(1));
				float	*sizes = reinterpret_cast<float*>(page->StreamData(2));
				u32		*self = reinterpret_cast<u32*>(page->StreamData(4));
				u32		*parent = reinterpret_cast<u32*>(page->StreamData(5));
				CFloat3	*axis = reinterpret_cast<CFloat3*>(page->StreamData(6));
				for (u32 i = 0; i < page->Count(); ++i, ++k)
				{
					positions[i] = place ? place(k) : CFloat3(float(k), 0.0f, -5.0f);
					sizes[i] = 1.0f;
					// One ribbon per spawn, its particles in spawn order.
					self[2 * i] = m_Spawned + k;
					self[2 * i + 1] = 0;
					parent[2 * i] = u32(m_Instances.size());
					parent[2 * i + 1] = 0;
					axis[i] = CFloat3(0.0f, 0.0f, 1.0f);
				}
				memset(page->StreamData(3), 1, page->Count());
				// Additional inputs: component c of particle k holds 10 k + c.
				const TArray<SParticleDeclaration::SField>	&fields = medium->Descriptor()->m_Declaration.m_Fields;
				for (u32 f = 7; f < fields.Count(); ++f)
				{
					const u32	components = Compiler::BaseTypeDesc(s32(fields[f].m_Type)).m_Size / 4;
					float		*values = reinterpret_cast<float*>(page->StreamData(f));
					for (u32 i = 0; i < page->Count(); ++i)
						for (u32 c = 0; c < components; ++c)
							values[i * components + c] = float(10 * (k - page->Count() + i) + c);
				}
			}
			main.UnlockPages();
			m_Spawned += count;
		}

		const bool						m_PluginRenderer;
		QwGodotTest::CResourceFolder	m_Folder;
		QWStartup::SSteps				m_Steps;
		QWScene							*m_Scene = nullptr;
		QWFrameCollector				*m_Collector = nullptr;
		godot::RID						m_Scenario;
		std::vector<std::unique_ptr<SRendererDeclaration>>	m_Declarations;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Layers;
		std::vector<PParticleEffectInstance>	m_Instances;
		u32								m_Spawned = 0;
	};
}
