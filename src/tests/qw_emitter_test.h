// What the attribute-list and emitter suites share: the runtime, the
// emitter's classes and a test sampler registered, the baked fixtures in the
// "res://" folder ("res://fx/qw_fire.qwb" is version 1, rewritten with
// version 2 for a re-bake; "res://fx/qw_spawn.qwb" the spawning version 1),
// and small helpers over the stand-in.
#pragma once

#include "qw_effect_fixture.h"
#include "qw_godot_runtime_test.h"

#include "core/qw_attribute_list.h"
#include "core/qw_effect.h"
#include "core/qw_renderer_material.h"
#include "scene/qw_emitter_3d.h"
#include "internal/qw_scene.h"

#include "ps_attribute_list.h"
#include "ps_effect.h"
#include "hbo_module.h"
#include "ps_effect_instance.h"
#include "ps_samplers_curve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <godot/core/class_db.hpp>
#include <godot/core/interface.hpp>
#include <godot/variant/callable.hpp>
#include <godot/variant/callable_method_pointer.hpp>

#include "standin/class_db.hpp"
#include "standin/images.hpp"
#include "standin/message_queue.hpp"
#include "standin/resources.hpp"
#include "standin/scene.hpp"

namespace QwGodotTest
{
	// A sampler whose descriptor the test sets, counting its hooks.
	class QWTestSampler : public godot::QWAttributeSampler
	{
		GDCLASS(QWTestSampler, godot::QWAttributeSampler)

	public:
		void	set_descriptor(const Flarewisp::TRefPtr<Flarewisp::CParticleSamplerDescriptor> &descriptor) { m_SamplerDescriptor = descriptor; }
		void	_emitter_physics_process() override { ++m_Ticks; }
		void	_emitter_ready() override { ++m_Readies; }

		int	m_Ticks = 0;
		int	m_Readies = 0;

	protected:
		static void	_bind_methods() {}
	};

	inline Flarewisp::TRefPtr<Flarewisp::CParticleSamplerDescriptor>	NewDescriptor()
	{
		return Flarewisp::Mem::New<Flarewisp::CParticleSamplerDescriptor_Curve_Default>();
	}

	inline godot::Ref<QWTestSampler>	NewSampler()
	{
		godot::Ref<QWTestSampler>	sampler;
		sampler.instantiate();
		sampler->set_descriptor(NewDescriptor());
		return sampler;
	}

	// A callable that counts its calls, running `also` first when given.
	struct SCounter
	{
		int		m_Calls = 0;
		void	(*m_Also)(void *) = nullptr;
		void	*m_AlsoData = nullptr;
	};
	inline godot::Callable	Counter(SCounter *counter)
	{
		GDExtensionCallableCustomInfo2	info = {};
		info.callable_userdata = counter;
		info.token = godot::internal::token;
		info.call_func = [](void *userdata, const GDExtensionConstVariantPtr *, GDExtensionInt, GDExtensionVariantPtr, GDExtensionCallError *error)
		{
			error->error = GDEXTENSION_CALL_OK;
			SCounter	*c = static_cast<SCounter*>(userdata);
			++c->m_Calls;
			if (c->m_Also != nullptr)
				c->m_Also(c->m_AlsoData);
		};
		info.is_valid_func = [](void *) -> GDExtensionBool { return true; };
		return godot::Callable::create_custom(info);
	}

	template<typename T>
	std::vector<Flarewisp::u8>	Block(std::initializer_list<T> values)
	{
		std::vector<Flarewisp::u8>	out(16, 0);
		std::memcpy(out.data(), values.begin(), values.size() * sizeof(T));
		return out;
	}

	inline std::vector<Flarewisp::u8>	Raw(const godot::PackedByteArray &bytes) { return std::vector<Flarewisp::u8>(bytes.ptr(), bytes.ptr() + bytes.size()); }

	class CEmitterTest : public CRuntimeTest
	{
	protected:
		static constexpr const char	*kPath = "res://fx/qw_fire.qwb";
		static constexpr const char	*kSpawnPath = "res://fx/qw_spawn.qwb";

		static void	SetUpTestSuite()
		{
			CRuntimeTest::SetUpTestSuite();
			RegisterEmitterClasses();
			static Flarewisp::u32	registered = ~0u;
			if (registered != FixtureGeneration())
			{
				registered = FixtureGeneration();
				godot::ClassDB::register_class<QWTestSampler>();
			}
			s_Fixtures = new std::vector<std::string>();
			for (const std::vector<Flarewisp::u8> &bytes : { BakedEffectFixture(1), BakedEffectFixture(2), BakedEffectFixture(1, true) })
				s_Fixtures->push_back(std::string(bytes.begin(), bytes.end()));
		}
		static void	TearDownTestSuite()
		{
			delete s_Fixtures;
			s_Fixtures = nullptr;
			CRuntimeTest::TearDownTestSuite();
		}

		void	SetUp() override
		{
			for (const std::string &bytes : *s_Fixtures)
				ASSERT_FALSE(bytes.empty());
			m_Folder.Write(Flarewisp::QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
			m_Folder.Write(kPath, (*s_Fixtures)[0]);
			m_Folder.Write(kSpawnPath, (*s_Fixtures)[2]);
			standin::ResourceLoader::get()->provide("res://fx/textures/fire.png", standin::ImageTexture::create_from_image(standin::Ref<standin::Image>()));
			m_Host = std::make_unique<CEffectHostScope>();
			ASSERT_TRUE(m_Host->Ok());
			CRuntimeTest::SetUp();
		}

		void	TearDown() override
		{
			standin::MessageQueue::flush();
			// The next test reads its fixtures afresh.
			for (const char *path : { kPath, kSpawnPath })
				Flarewisp::CParticleEffect::Unload(Flarewisp::CString(path), Flarewisp::HBO::DefaultContext());
			m_Host.reset();
			standin::ResourceLoader::get()->withdraw("res://fx/textures/fire.png");
		}

		// The effect of `path` as it is on disk now (version 2 after Rebake).
		static godot::Ref<godot::QWEffect>	Load(const char *path)
		{
			godot::Ref<godot::QWEffect>	effect;
			effect.instantiate();
			EXPECT_EQ(effect->load(path), godot::OK) << path;
			return effect;
		}
		// The effect model keeps a loaded file by path: the old bake is
		// unloaded, as a re-import must, before the new one is read.
		void	Rebake() const
		{
			m_Folder.Write(kPath, (*s_Fixtures)[1]);
			Flarewisp::CParticleEffect::Unload(Flarewisp::CString(kPath), Flarewisp::HBO::DefaultContext());
		}

		// The scene's update, which processes kills and reads the transforms.
		void	Update(float dt = 1.0f / 60.0f) const
		{
			m_Host->m_Scene->Update(Flarewisp::CFloat4x4::Identity(), Flarewisp::CFloat4x4::Identity(), dt);
		}

		static standin::Node3D	*Node(godot::Node3D *node) { return static_cast<standin::Node3D*>(node->_get_owner()); }
		static standin::Window	*Root() { return standin::SceneTree::get()->get_root(); }

		static std::vector<std::string>	*s_Fixtures;
		std::unique_ptr<CEffectHostScope>	m_Host;
	};

	inline std::vector<std::string>	*CEmitterTest::s_Fixtures = nullptr;
}
