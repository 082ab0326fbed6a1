// Fuzz entry over a stored attribute list: the bytes become what a
// hand-edited scene may hold in the list's storage properties (descriptor
// counts, types, positions, UIDs and default values, sampler descriptors and
// slots, the value block), bound to a playing emitter of the baked fixture.
// apply_to_instance, every get_attribute and set_attribute, and a re-match
// (update_from_effect) must run without reading outside what is stored.
//
// Input layout, each field one byte unless said: attribute descriptor count
// (low 3 bits), sampler descriptor count (low 2 bits), sampler count (low 2
// bits), value block length; per attribute descriptor: a present flag, type
// (-2..37), index (signed), UID choice (one of the fixture's, else -1),
// default length (0..20) and that many bytes; per sampler descriptor: a
// present flag, type, index, UID choice; then the value block.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_attribute_list.h"
#include "core/qw_effect.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_startup.h"
#include "scene/qw_emitter_3d.h"

#include "ps_attributes.h"
#include "ps_effect.h"
#include "kr_kernel.h"
#include "qw_fuzz_boot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	struct SWorld
	{
		godot::Ref<godot::QWEffect>	m_Effect;
		godot::QWEmitter3D			*m_Emitter = nullptr;
		std::vector<s32>			m_Uids;		// attributes, then samplers
	};
	SWorld	*g_World = nullptr;

	bool	_Boot()
	{
		static bool	booted = false;
		if (booted)
			return g_World != nullptr;
		booted = true;
		if (!QwGodotTest::EnterGodot() || !QWStartup::Startup(QWStartup::DeliverableSteps(), Kernel::BuildVersion().m_Version))
			return false;
		QwGodotTest::RegisterEmitterClasses();
		static const QwGodotTest::CResourceFolder	folder;
		static const QwGodotTest::CEffectHostScope	host;
		const std::vector<u8>	bytes = QwGodotTest::BakedEffectFixture(1);
		if (!host.Ok() || bytes.empty())
			return false;
		folder.Write(QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
		folder.Write("res://fx/qw_fire.qwb", std::string(bytes.begin(), bytes.end()));
		static SWorld	world;
		world.m_Effect.instantiate();
		if (world.m_Effect->load("res://fx/qw_fire.qwb") != godot::OK)
			return false;
		const PParticleEffect	effect = world.m_Effect->get_effect();
		for (u32 i = 0; i < effect->AttributeCount(); ++i)
			world.m_Uids.push_back(s32(effect->AttributeDeclaration(i)->UID()));
		for (u32 i = 0; i < effect->AttributeSamplerCount(); ++i)
			world.m_Uids.push_back(s32(effect->AttributeSamplerDeclaration(i)->UID()));
		world.m_Emitter = memnew(godot::QWEmitter3D);
		world.m_Emitter->set_effect(world.m_Effect);
		g_World = world.m_Emitter->effect_instance() != nullptr ? &world : nullptr;
		return g_World != nullptr;
	}

	struct SReader
	{
		const u8	*m_Data;
		size_t		m_Size;
		size_t		m_At = 0;

		u8	Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
	};

	void	_Run(const u8 *data, size_t size)
	{
		SReader	in{ data, size };
		const u32	attributeCount = in.Byte() & 7;
		const u32	samplerDescCount = in.Byte() & 3;
		const u32	samplerCount = in.Byte() & 3;
		const u32	dataLength = in.Byte();
		const auto	uid = [&](u8 choice) { return choice < g_World->m_Uids.size() ? g_World->m_Uids[choice] : -1; };

		godot::Ref<godot::QWAttributeList>	list;
		list.instantiate();
		list->_set_effect(g_World->m_Effect);
		godot::TypedArray<godot::QWAttributeDesc>	descs;
		for (u32 i = 0; i < attributeCount; ++i)
		{
			if ((in.Byte() & 1) == 0)
			{
				descs.push_back(godot::Variant());
				continue;
			}
			godot::Ref<godot::QWAttributeDesc>	desc;
			desc.instantiate();
			desc->_set_type(s32(in.Byte() % 40) - 2);
			desc->_set_index(s32(s8(in.Byte())));
			desc->_set_uid(uid(in.Byte()));
			godot::PackedByteArray	value;
			value.resize(in.Byte() % 21);
			for (int64_t b = 0; b < value.size(); ++b)
				value.set(b, in.Byte());
			desc->_set_default_value(value);
			descs.push_back(desc);
		}
		godot::TypedArray<godot::QWAttributeSamplerDesc>	samplerDescs;
		for (u32 i = 0; i < samplerDescCount; ++i)
		{
			if ((in.Byte() & 1) == 0)
			{
				samplerDescs.push_back(godot::Variant());
				continue;
			}
			godot::Ref<godot::QWAttributeSamplerDesc>	desc;
			desc.instantiate();
			desc->_set_type(s32(in.Byte() % 12));
			desc->_set_index(s32(s8(in.Byte())));
			desc->_set_uid(uid(in.Byte()));
			samplerDescs.push_back(desc);
		}
		godot::TypedArray<godot::QWAttributeSampler>	samplers;
		for (u32 i = 0; i < samplerCount; ++i)
		{
			godot::Ref<godot::QWAttributeSampler>	sampler;
			if (i & 1)
				sampler.instantiate();
			samplers.push_back(sampler);
		}
		godot::PackedByteArray	block;
		block.resize(dataLength);
		for (int64_t b = 0; b < block.size(); ++b)
			block.set(b, in.Byte());
		list->_set_attribute_descs(descs);
		list->_set_attribute_sampler_descs(samplerDescs);
		list->_set_attribute_samplers(samplers);
		list->_set_attribute_data(block);

		godot::QWEmitter3D	*emitter = g_World->m_Emitter;
		const godot::Ref<godot::QWAttributeList>	own = emitter->_get_property_list();
		emitter->_set_property_list(list);
		list->apply_to_instance();
		u8	value[16] = {};
		for (u32 i = 0; i <= attributeCount; ++i)
		{
			if (list->get_attribute(i, value))
				list->set_attribute(i, value);
		}
		list->get_attribute(godot::String("Count"), value);
		list->update_from_effect();
		for (u32 i = 0; i <= samplerDescCount; ++i)
			list->get_attribute_sampler(i);
		emitter->_set_property_list(own);
		QwGodotTest::TakeErrors();
		QwGodotTest::TakePrinted();
	}
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	_Boot();
	return 0;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (_Boot() && size <= 4096)
		_Run(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
int	main(int argc, char **argv)
{
	if (!_Boot())
	{
		printf("the runtime did not start\n");
		return 1;
	}
	return QwFuzz::SweepSeedFolders(argc, argv, 2468, 200, "no seeds");
}
#endif
