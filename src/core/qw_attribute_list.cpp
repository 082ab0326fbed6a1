#include "qw_attribute_list.h"

#include "core/qw_runtime_string.h"
#include "qw_effect.h"
#include "qw_failed_condition.h"
#include "engine/qw_logs.h"
#include "scene/qw_emitter_3d.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"

#include "ps_attribute_list.h"
#include "ps_attributes.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_samplers_audio.h"
#include "cp_value_types.h"
#include "kr_log.h"

#include <cstring>

#include <godot/classes/engine.hpp>
#include <godot/core/class_db.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/variant/callable.hpp>
#include <godot/variant/callable_method_pointer.hpp>

using namespace Flarewisp;

namespace godot
{
	namespace
	{
		constexpr const char	*kSource = "src/core/qw_attribute_list";
		constexpr const char	*kLabel = "[Flarewisp] src/core/qw_attribute_list";
		constexpr u32			kInvalidId = ~0u;		// the runtime's invalid CGuid
		constexpr s64			kValueSize = QWAttributeDesc::kValueSize;

		void	_Fail(const char *function, int line, const char *condition)
		{
			_err_print_error(function, kSource, line, condition);
		}


		const CParticleAttributeList	*_DeclarationList(const CParticleEffect *effect)
		{
			return effect != nullptr ? effect->AttributeFlatList.Get() : nullptr;
		}

		// The scalar kind and component count of an attribute type; an
		// orientation is four floats.
		struct SShape
		{
			s32	m_Scalar;
			u32	m_Components;
		};
		SShape	_ShapeOf(s32 type)
		{
			if (type == BaseType_Quaternion)
				return { BaseType_Float, 4 };
			const Compiler::SBaseTypeDesc	&desc = Compiler::BaseTypeDesc(type);
			return { desc.m_ScalarType, desc.m_Dimension > 4 ? 4u : desc.m_Dimension };
		}

		// The sampler an empty slot gets when its declaration is new or changed
		// kind. The kinds that have a default sampler fill their rows here.
		Ref<QWAttributeSampler>	_DefaultSampler(const CParticleAttributeSamplerDeclaration &declaration)
		{
			switch (declaration.m_ExportedType)
			{
			case CParticleAttributeSamplerDeclaration::SamplerType_Audio:
			{
				// A declaration without an audio default gets no sampler.
				const CResourceDescriptor_Audio	*audio = HBO::Cast<CResourceDescriptor_Audio>(declaration.m_AttribSamplerDefaultValue.TRefPtr<CBaseObject>::Get());
				if (audio == nullptr)
					return Ref<QWAttributeSampler>();
				return Ref<QWAttributeSampler>(memnew(Flarewisp::QWAttributeSamplerAudio(*audio)));
			}
			case CParticleAttributeSamplerDeclaration::SamplerType_Geometry:
			{
				Ref<QWAttributeSamplerShape>	shape;
				shape.instantiate();
				return shape;
			}
			case CParticleAttributeSamplerDeclaration::SamplerType_Image:
			{
				Ref<QWAttributeSamplerImage>	image;
				image.instantiate();
				return image;
			}
			default:
				return Ref<QWAttributeSampler>();
			}
		}

		// Carries the old value of `desc` into `slot` of the new block, for
		// the new declaration: nothing when the kinds differ or the value is
		// still the old default; the value clamped into the new range. False
		// when the old value has no say in the new one (the kinds differ).
		bool	_CarryValue(const QWAttributeDesc &desc, const PackedByteArray &oldData, const CParticleAttributeDeclaration &declaration, u8 *slot)
		{
			const SShape	from = _ShapeOf(desc._get_type());
			const SShape	to = _ShapeOf(s32(declaration.m_ExportedType));
			if (from.m_Scalar != to.m_Scalar || from.m_Scalar == BaseType_Void)
				return false;
			const s64	index = desc._get_index();
			if (index < 0 || (index + 1) * kValueSize > oldData.size())
				return false;		// a stored descriptor pointing outside the block carries nothing
			const u32	n = from.m_Components < to.m_Components ? from.m_Components : to.m_Components;
			// Bools take one byte a component: the components the new type
			// gains keep its defaults.
			const u32	carried = to.m_Scalar == BaseType_Bool ? n : 4 * n;
			SAttributeValue	value;
			std::memcpy(value.m_Bytes, oldData.ptr() + index * kValueSize, kValueSize);
			u8	oldDefault[16];
			desc.raw_default_value(oldDefault);
			if (std::memcmp(value.m_Bytes, oldDefault, carried) == 0)
				return true;
			declaration.ClampValue(value);
			std::memcpy(slot, value.m_Bytes, carried);
			return true;
		}

		// The position of the old descriptor that stands for the same
		// declaration as `fresh`, or -1; `taken` marks the old ones matched
		// already. A declaration is known by its exported name: it is what the
		// effect's layers bind, what the bake keeps a declaration by, and what
		// survives a re-bake. Its UID does not: a binary bake numbers objects by
		// their position in the file, so an attribute added, removed or moved
		// gives its neighbours other UIDs. A declaration without a name has
		// nothing but its UID to go by, among the old ones without a name.
		template<typename D>
		int64_t	_MatchOld(const TypedArray<D> &old, const D &fresh, PackedByteArray &taken)
		{
			const String	name = fresh._get_name();
			for (int64_t i = 0; i < old.size() && i < taken.size(); ++i)
			{
				const D	*candidate = Object::cast_to<D>(static_cast<Object*>(old[i]));
				if (candidate == nullptr || taken[i] != 0)
					continue;
				const bool	same = name.is_empty() ? candidate->_get_name().is_empty() && candidate->_get_uid() == fresh._get_uid()
												   : candidate->_get_name() == name;
				if (same)
				{
					taken.ptrw()[i] = 1;
					return i;
				}
			}
			return -1;
		}

		// A resource of a file of its own, which a scene saves as a reference
		// (one built into a scene is "<scene>::<id>").
		bool	_IsFile(const Resource &resource)
		{
			const String	path = resource.get_path();
			return !path.is_empty() && !path.contains("::");
		}

		PackedByteArray	_NoneTaken(int64_t count)
		{
			PackedByteArray	taken;
			taken.resize(count);
			if (count > 0)
				std::memset(taken.ptrw(), 0, size_t(count));
			return taken;
		}
	}

	//----------------------------------------------------------------------------

	QWAttributeSampler::~QWAttributeSampler() = default;

	TRefPtr<CParticleSamplerDescriptor>	QWAttributeSampler::get_sampler_descriptor() const
	{
		return m_SamplerDescriptor;
	}

	//----------------------------------------------------------------------------

	QWAttributeList::QWAttributeList()
	{
		m_AttributeDescs = TypedArray<QWAttributeDesc>();
		m_SamplerDescs = TypedArray<QWAttributeSamplerDesc>();
		m_Samplers = TypedArray<QWAttributeSampler>();
		// Godot hands every instance of a packed scene the scene's one list
		// otherwise: the first instance to bind it would write its changes
		// into what the scene saved, for the instances made after it.
		set_local_to_scene(true);
	}

	QWAttributeList::~QWAttributeList()
	{
		_UnwireAll();
	}

	void	QWAttributeList::_bind_methods()
	{
		constexpr uint32_t	kStoredDuplicated = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_ALWAYS_DUPLICATE;
		ClassDB::bind_method(D_METHOD("_set_effect", "effect"), &QWAttributeList::_set_effect);
		ClassDB::bind_method(D_METHOD("_get_effect"), &QWAttributeList::_get_effect);
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "effect", PROPERTY_HINT_RESOURCE_TYPE, "QWEffect", PROPERTY_USAGE_STORAGE), "_set_effect", "_get_effect");
		ClassDB::bind_method(D_METHOD("_set_attribute_descs", "attribute_descs"), &QWAttributeList::_set_attribute_descs);
		ClassDB::bind_method(D_METHOD("_get_attribute_descs"), &QWAttributeList::_get_attribute_descs);
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "attribute_descs", PROPERTY_HINT_ARRAY_TYPE, "QWAttributeDesc", kStoredDuplicated),
					 "_set_attribute_descs", "_get_attribute_descs");
		ClassDB::bind_method(D_METHOD("_set_attribute_data", "attribute_data"), &QWAttributeList::_set_attribute_data);
		ClassDB::bind_method(D_METHOD("_get_attribute_data"), &QWAttributeList::_get_attribute_data);
		ADD_PROPERTY(PropertyInfo(Variant::PACKED_BYTE_ARRAY, "attribute_data", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE),
					 "_set_attribute_data", "_get_attribute_data");
		ClassDB::bind_method(D_METHOD("_set_attribute_sampler_descs", "attribute_sampler_descs"), &QWAttributeList::_set_attribute_sampler_descs);
		ClassDB::bind_method(D_METHOD("_get_attribute_sampler_descs"), &QWAttributeList::_get_attribute_sampler_descs);
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "attribute_sampler_descs", PROPERTY_HINT_ARRAY_TYPE, "QWAttributeSamplerDesc", kStoredDuplicated),
					 "_set_attribute_sampler_descs", "_get_attribute_sampler_descs");
		ClassDB::bind_method(D_METHOD("_set_attribute_samplers", "attribute_samplers"), &QWAttributeList::_set_attribute_samplers);
		ClassDB::bind_method(D_METHOD("_get_attribute_samplers"), &QWAttributeList::_get_attribute_samplers);
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "attribute_samplers", PROPERTY_HINT_ARRAY_TYPE, "QWAttributeSampler", kStoredDuplicated),
					 "_set_attribute_samplers", "_get_attribute_samplers");
		ClassDB::bind_method(D_METHOD("_set_follows_sub_scene", "follows_sub_scene"), &QWAttributeList::_set_follows_sub_scene);
		ClassDB::bind_method(D_METHOD("_get_follows_sub_scene"), &QWAttributeList::_get_follows_sub_scene);
		ADD_PROPERTY(PropertyInfo(Variant::BOOL, "follows_sub_scene", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE), "_set_follows_sub_scene", "_get_follows_sub_scene");
		ClassDB::bind_method(D_METHOD("_set_value_overrides", "value_overrides"), &QWAttributeList::_set_value_overrides);
		ClassDB::bind_method(D_METHOD("_get_value_overrides"), &QWAttributeList::_get_value_overrides);
		ADD_PROPERTY(PropertyInfo(Variant::PACKED_BYTE_ARRAY, "value_overrides", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE),
					 "_set_value_overrides", "_get_value_overrides");
		ClassDB::bind_method(D_METHOD("_set_sampler_overrides", "sampler_overrides"), &QWAttributeList::_set_sampler_overrides);
		ClassDB::bind_method(D_METHOD("_get_sampler_overrides"), &QWAttributeList::_get_sampler_overrides);
		ADD_PROPERTY(PropertyInfo(Variant::PACKED_BYTE_ARRAY, "sampler_overrides", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE),
					 "_set_sampler_overrides", "_get_sampler_overrides");
	}

	void	QWAttributeList::_set_effect(const Ref<QWEffect> &effect)
	{
		_KeepHeld();
		if (effect != m_Effect)
			m_Effect = effect;
	}

	void	QWAttributeList::follow_effect(const Ref<QWEffect> &effect)
	{
		m_Effect = effect;
	}

	void	QWAttributeList::_KeepHeld()
	{
		// Nothing stores values into a list an emitter uses but Godot
		// instancing a scene: into the list a node's sub-scene gave it, the
		// one the scene instancing that sub-scene saved for the node. What the
		// list holds now is the sub-scene's, which its next set-up needs.
		if (m_Emitter == nullptr || m_Held.is_valid())
			return;
		m_Held.instantiate();
		m_Held->m_Effect = m_Effect;
		m_Held->m_AttributeDescs = m_AttributeDescs;
		m_Held->m_AttributeData = m_AttributeData;
		m_Held->m_SamplerDescs = m_SamplerDescs;
		// Its own array: this one's may be changed in place.
		m_Held->m_Samplers = m_Samplers.duplicate();
	}

	Ref<QWEffect>	QWAttributeList::_get_effect() const
	{
		return m_Effect;
	}

	void	QWAttributeList::_set_attribute_data(const PackedByteArray &data)
	{
		const bool	same = data.size() == m_AttributeData.size()
						   && (data.size() == 0 || std::memcmp(data.ptr(), m_AttributeData.ptr(), size_t(data.size())) == 0);
		if (same)
			return;
		_KeepHeld();
		m_AttributeData = data;
		m_Scanned = false;
	}

	void	QWAttributeList::_set_attribute_samplers(const TypedArray<QWAttributeSampler> &samplers)
	{
		_KeepHeld();
		// The samplers of the array replaced leave their slots.
		_UnwireAll();
		m_Samplers = samplers;
		m_SamplersShared = true;
		m_Scanned = false;
		// Those given are wired as a sampler the list stores is: a list Godot
		// reads from a file (a scene the editor opens, a preset, a game's
		// scene) gets its samplers here alone, and an edit of one must reach
		// what plays and the panel that shows it.
		for (int64_t i = 0; i < m_Samplers.size(); ++i)
		{
			if (QWAttributeSampler *sampler = _SamplerAt(m_Samplers, i))
				_WireSampler(uint32_t(i), Ref<QWAttributeSampler>(sampler));
		}
	}

	TypedArray<QWAttributeSampler>	&QWAttributeList::_OwnSamplers()
	{
		if (m_SamplersShared)
		{
			m_Samplers = m_Samplers.duplicate();
			m_SamplersShared = false;
		}
		return m_Samplers;
	}

	CParticleEffectInstance	*QWAttributeList::_Instance() const
	{
		return m_Emitter != nullptr ? m_Emitter->effect_instance() : nullptr;
	}

	QWAttributeDesc	*QWAttributeList::_Desc(uint32_t id) const
	{
		if (int64_t(id) >= m_AttributeDescs.size())
			return nullptr;
		return Object::cast_to<QWAttributeDesc>(static_cast<Object*>(m_AttributeDescs[id]));
	}

	QWAttributeSampler	*QWAttributeList::_SamplerAt(const TypedArray<QWAttributeSampler> &samplers, int64_t slot) const
	{
		if (slot < 0 || slot >= samplers.size())
			return nullptr;
		return Object::cast_to<QWAttributeSampler>(static_cast<Object*>(samplers[slot]));
	}

	void	QWAttributeList::_Repair()
	{
		bool			repaired = false;
		const int64_t	count = m_AttributeDescs.size();
		const int64_t	size = m_AttributeData.size();
		if (size < count * kValueSize)
		{
			m_AttributeData.resize(count * kValueSize);
			u8	*data = m_AttributeData.ptrw();
			for (int64_t slot = size / kValueSize; slot < count; ++slot)
			{
				u8	defaults[16] = {};
				if (const QWAttributeDesc *desc = _Desc(uint32_t(slot)))
					desc->raw_default_value(defaults);
				// A slot cut short keeps what it holds; the rest takes the default.
				for (int64_t b = slot * kValueSize > size ? slot * kValueSize : size; b < (slot + 1) * kValueSize; ++b)
					data[b] = defaults[b % kValueSize];
			}
			repaired = true;
		}
		if (m_Samplers.size() != m_SamplerDescs.size())
		{
			// Samplers past the last descriptor leave their slots.
			Array	dropped;
			for (int64_t slot = m_SamplerDescs.size(); slot < m_Samplers.size(); ++slot)
				dropped.push_back(m_Samplers[slot]);
			_OwnSamplers().resize(m_SamplerDescs.size());
			for (int64_t i = 0; i < dropped.size(); ++i)
				_UnwireSampler(uint32_t(m_SamplerDescs.size() + i), Object::cast_to<QWAttributeSampler>(static_cast<Object*>(dropped[i])), m_Samplers);
			repaired = true;
		}
		// The scans below only decide the warning (reads already skip empty
		// slots and zero-pad short defaults): once per stored state.
		if (!repaired && !m_Scanned)
		{
			m_Scanned = true;
			for (int64_t i = 0; i < count && !repaired; ++i)
				repaired = _Desc(uint32_t(i)) == nullptr;
			for (int64_t i = 0; i < m_SamplerDescs.size() && !repaired; ++i)
				repaired = _get_attribute_sampler_desc(uint32_t(i)).is_null();
			for (int64_t i = 0; i < count && !repaired; ++i)
				repaired = _Desc(uint32_t(i))->_get_default_value().size() != kValueSize;
		}
		if (repaired && !m_RepairReported)
		{
			m_RepairReported = true;
			CLog::Log(LogLevel_Warning, QWLogs::GodotLogClass(), "%s", kRepairWarning);
		}
	}

	//----------------------------------------------------------------------------
	// Building and re-matching

	Ref<QWAttributeList>	QWAttributeList::default_for_emitter(QWEmitter3D *emitter)
	{
		if (emitter == nullptr || emitter->get_effect().is_null())
			return Ref<QWAttributeList>();
		const Ref<QWEffect>		effectResource = emitter->get_effect();
		const PParticleEffect	effect = effectResource->get_effect();
		if (!report_failed_condition("default_for_emitter", kLabel, __LINE__, effect != nullptr, "Condition \"effect->get_effect() != nullptr\" is false."))
			return Ref<QWAttributeList>();
		Ref<QWAttributeList>	list;
		list.instantiate();
		list->m_Effect = effectResource;
		list->m_Emitter = emitter;
		const u32	attributeCount = effect->AttributeCount();
		for (u32 i = 0; i < attributeCount; ++i)
		{
			if (const CParticleAttributeDeclaration *declaration = effect->AttributeDeclaration(i))
				list->m_AttributeDescs.push_back(QWAttributeDesc::from_declaration(*declaration, s32(i)));
			else
				list->m_AttributeDescs.push_back(Variant());
		}
		const CParticleAttributeList	*declarations = _DeclarationList(effect.Get());
		const SAttributesContainer		*defaults = declarations != nullptr ? declarations->m_DefaultAttributes : nullptr;
		if (defaults == nullptr)
		{
			_Fail("default_for_emitter", __LINE__, "Condition \"default_attributes == nullptr\" is true. Returning: nullptr");
			list->m_Emitter = nullptr;
			return Ref<QWAttributeList>();
		}
		const TMemoryView<const SAttributeValue>	values = SAttributesContainer::AttributeValues(defaults);
		list->m_AttributeData.resize(s64(values.Count()) * kValueSize);
		if (values.Count() != 0)
			std::memcpy(list->m_AttributeData.ptrw(), values.Data(), values.Count() * size_t(kValueSize));
		const u32	samplerCount = effect->AttributeSamplerCount();
		list->m_SamplerDescs.resize(samplerCount);
		list->m_Samplers.resize(samplerCount);
		for (u32 i = 0; i < samplerCount; ++i)
		{
			if (const CParticleAttributeSamplerDeclaration *declaration = effect->AttributeSamplerDeclaration(i))
				list->m_SamplerDescs[i] = QWAttributeSamplerDesc::from_declaration(*declaration, s32(i));
		}
		return list;
	}

	Ref<QWAttributeList>	QWAttributeList::copy() const
	{
		Ref<QWAttributeList>	list;
		list.instantiate();
		list->m_Effect = m_Effect;
		list->m_AttributeDescs = m_AttributeDescs.duplicate();
		list->m_AttributeData = m_AttributeData;
		list->m_SamplerDescs = m_SamplerDescs.duplicate();
		list->_StoreCopiesOf(m_Samplers);
		list->m_FollowsSubScene = m_FollowsSubScene;
		list->m_ValueOverrides = m_ValueOverrides;
		list->m_SamplerOverrides = m_SamplerOverrides;
		return list;
	}

	void	QWAttributeList::_StoreCopiesOf(const TypedArray<QWAttributeSampler> &samplers)
	{
		TypedArray<QWAttributeSampler>	own;
		own.resize(samplers.size());
		for (int64_t i = 0; i < samplers.size(); ++i)
		{
			QWAttributeSampler	*sampler = _SamplerAt(samplers, i);
			if (sampler == nullptr)
				continue;
			// A sampler file stays the file (each list runs a copy of its own).
			const Ref<QWAttributeSampler>	copy = _IsFile(*sampler) ? Ref<QWAttributeSampler>(sampler) : _CopyOf(*sampler);
			if (copy.is_valid())
				_StoreSampler(u32(i), copy, own);
		}
		m_Samplers = own;
		m_SamplersShared = false;
	}

	bool	QWAttributeList::bound_to_another_emitter(const QWEmitter3D *emitter) const
	{
		return m_Emitter != nullptr && m_Emitter != emitter;
	}

	Ref<QWAttributeSampler>	QWAttributeList::_CopyOf(const QWAttributeSampler &sampler) const
	{
		// Through the stored properties (shape, modes, node path, image,
		// audio source), which rebuild its runtime data.
		const Ref<QWAttributeSampler>	copy(Object::cast_to<QWAttributeSampler>(sampler.duplicate_deep(Resource::DEEP_DUPLICATE_NONE).ptr()));
		if (copy.is_valid() && m_Emitter != nullptr)
		{
			copy->set_emitter(m_Emitter);
			// Made once the emitter is ready: it would never hear of it.
			if (m_Emitter->is_node_ready())
				copy->_emitter_ready();
		}
		return copy;
	}

	void	QWAttributeList::_TakeOwnSamplers()
	{
		for (int64_t i = 0; i < m_Samplers.size(); ++i)
		{
			QWAttributeSampler	*sampler = _SamplerAt(m_Samplers, i);
			if (sampler == nullptr || sampler->get_emitter() == nullptr || sampler->get_emitter() == m_Emitter || _IsFile(*sampler))
				continue;
			if (const Ref<QWAttributeSampler> copy = _CopyOf(*sampler); copy.is_valid())
				_PutInSlot(uint32_t(i), copy);
		}
	}

	void	QWAttributeList::_ClearSlot(uint32_t slot)
	{
		QWAttributeSampler	*previous = _SamplerAt(m_Samplers, slot);
		if (previous == nullptr)
			return;
		// The slot may hold its last reference (a default sampler): it is
		// kept alive until it is unwired.
		const Ref<QWAttributeSampler>	hold(previous);
		_OwnSamplers()[slot] = Variant();
		_UnwireSampler(slot, previous, m_Samplers);
	}

	bool	QWAttributeList::_PutInSlot(uint32_t slot, const Ref<QWAttributeSampler> &sampler)
	{
		if (_SamplerAt(m_Samplers, slot) != sampler.ptr())
			_ClearSlot(slot);
		return sampler.is_valid() && _StoreSampler(slot, sampler, _OwnSamplers());
	}

	QWAttributeSampler	*QWAttributeList::_Running(QWAttributeSampler *stored) const
	{
		for (const auto &[file, run] : m_FileRuns)
		{
			if (file.ptr() == stored)
				return run.ptr();
		}
		return stored;
	}

	QWAttributeSampler	*QWAttributeList::_Run(QWAttributeSampler *stored)
	{
		if (stored == nullptr || !_IsFile(*stored))
			return stored;
		if (QWAttributeSampler *run = _Running(stored); run != stored)
			return run;
		const Ref<QWAttributeSampler>	copy = _CopyOf(*stored);
		if (copy.is_null())
			return stored;
		m_FileRuns.emplace_back(Ref<QWAttributeSampler>(stored), copy);
		return copy.ptr();
	}

	void	QWAttributeList::_ForgetRun(const QWAttributeSampler *stored)
	{
		for (size_t i = 0; i < m_FileRuns.size(); ++i)
		{
			if (m_FileRuns[i].first.ptr() != stored)
				continue;
			if (QWAttributeSampler *run = m_FileRuns[i].second.ptr(); run != nullptr && run->get_emitter() == m_Emitter)
				run->set_emitter(nullptr);
			m_FileRuns.erase(m_FileRuns.begin() + int64_t(i));
			return;
		}
	}

	void	QWAttributeList::release_emitter(const QWEmitter3D *emitter)
	{
		if (emitter == nullptr)
			return;
		if (m_Emitter == emitter)
			set_emitter(nullptr);
		// Samplers stored by hand may follow it although the list does not.
		// The copies the list runs of its sampler files follow the list's
		// emitter alone, which set_emitter let go.
		for (int64_t i = 0; i < m_Samplers.size(); ++i)
		{
			if (QWAttributeSampler *sampler = _SamplerAt(m_Samplers, i); sampler != nullptr && sampler->get_emitter() == emitter)
				sampler->set_emitter(nullptr);
		}
	}

	bool	QWAttributeList::is_shared_by_path() const
	{
		return _IsFile(*this);
	}

	void	QWAttributeList::_setup_local_to_scene()
	{
		// What the list held before values were stored into it serves this
		// set-up alone.
		const Ref<QWAttributeList>	held = m_Held;
		m_Held.unref();
		// The editor opening a scene sets the scene's own list, which has its
		// path, as it is, and saves it again: it keeps the samplers saved.
		if (!get_path().is_empty())
		{
			apply_to_instance();
			return;
		}
		// Godot's duplicate was given the scene's arrays as they are, and so
		// is a list the scene's saved values were stored into: they, and the
		// samplers in them, are still the scene's, which its later instances
		// take in their turn. What this instance's emitter changes must stay
		// its own.
		const TypedArray<QWAttributeSampler>	scenes = m_Samplers;
		_UnwireAll();
		m_AttributeDescs = m_AttributeDescs.duplicate();
		m_SamplerDescs = m_SamplerDescs.duplicate();
		_StoreCopiesOf(scenes);
		m_Scanned = false;
		if (held.is_valid())
		{
			// The list a node's sub-scene gave it, holding now what the scene
			// instancing the sub-scene saved for the node: what the user set
			// there stays, the rest is the sub-scene's as it is now.
			if (m_FollowsSubScene)
				take_unset_from(*held.ptr());
		}
		else
		{
			// In the editor, a duplicate is the list of a sub-scene instanced
			// in the scene edited, which the editor saves into that scene: it
			// stands for the instance, where the user has set nothing yet.
			const Engine	*engine = Engine::get_singleton();
			if (engine != nullptr && engine->is_editor_hint())
			{
				m_FollowsSubScene = true;
				m_ValueOverrides.clear();
				m_SamplerOverrides.clear();
			}
		}
		m_GivenByScene = true;
		// The emitter may already run the effect with the scene's samplers.
		apply_to_instance();
	}

	bool	QWAttributeList::_IsSet(const PackedByteArray &set, int64_t slot)
	{
		return slot >= 0 && slot < set.size() && set[slot] != 0;
	}

	void	QWAttributeList::_MarkSet(PackedByteArray &set, uint32_t slot) const
	{
		if (!m_FollowsSubScene)
			return;
		const int64_t	size = set.size();
		if (int64_t(slot) >= size)
		{
			set.resize(int64_t(slot) + 1);
			std::memset(set.ptrw() + size, 0, size_t(int64_t(slot) + 1 - size));
		}
		set.ptrw()[slot] = 1;
	}

	void	QWAttributeList::take_unset_from(QWAttributeList &base)
	{
		if (&base == this)
			return;
		_Repair();
		base._Repair();
		PackedByteArray	taken = _NoneTaken(base.m_AttributeDescs.size());
		for (int64_t i = 0; i < m_AttributeDescs.size(); ++i)
		{
			const QWAttributeDesc	*desc = _Desc(uint32_t(i));
			if (desc == nullptr || _IsSet(m_ValueOverrides, i))
				continue;
			const int64_t			at = _MatchOld(base.m_AttributeDescs, *desc, taken);
			const QWAttributeDesc	*from = at >= 0 ? base._Desc(uint32_t(at)) : nullptr;
			const int64_t			index = from != nullptr ? from->_get_index() : -1;
			if (from == nullptr || from->_get_type() != desc->_get_type() || index < 0 || (index + 1) * kValueSize > base.m_AttributeData.size())
				continue;
			std::memcpy(m_AttributeData.ptrw() + i * kValueSize, base.m_AttributeData.ptr() + index * kValueSize, size_t(kValueSize));
		}
		taken = _NoneTaken(base.m_SamplerDescs.size());
		for (int64_t i = 0; i < m_SamplerDescs.size(); ++i)
		{
			const Ref<QWAttributeSamplerDesc>	desc = _get_attribute_sampler_desc(uint32_t(i));
			if (desc.is_null() || _IsSet(m_SamplerOverrides, i))
				continue;
			const int64_t						at = _MatchOld(base.m_SamplerDescs, *desc.ptr(), taken);
			const Ref<QWAttributeSamplerDesc>	from = at >= 0 ? base._get_attribute_sampler_desc(uint32_t(at)) : Ref<QWAttributeSamplerDesc>();
			if (from.is_null() || from->_get_type() != desc->_get_type())
				continue;
			// Moved, so that it follows this list's slot alone; the base's
			// array may be shared with the list it was duplicated from.
			const int64_t					slot = from->_get_index();
			const Ref<QWAttributeSampler>	sampler(_SamplerAt(base.m_Samplers, slot));
			if (sampler.is_valid())
				base._ClearSlot(uint32_t(slot));
			_PutInSlot(uint32_t(i), sampler);
		}
	}

	void	QWAttributeList::note_sampler_edited(const QWAttributeSampler *sampler)
	{
		for (int64_t i = 0; sampler != nullptr && i < m_Samplers.size(); ++i)
		{
			if (_SamplerAt(m_Samplers, i) == sampler)
				_MarkSet(m_SamplerOverrides, uint32_t(i));
		}
	}

	void	QWAttributeList::update_from_effect()
	{
		const PParticleEffect	effect = m_Effect.is_valid() ? m_Effect->get_effect() : PParticleEffect();
		if (effect == nullptr || m_Emitter == nullptr)
			return;
		const CParticleAttributeList	*declarations = _DeclarationList(effect.Get());
		const SAttributesContainer		*defaults = declarations != nullptr ? declarations->m_DefaultAttributes : nullptr;
		if (defaults == nullptr)
		{
			_Fail("update_from_effect", __LINE__, "Condition \"default_attributes == nullptr\" is true.");
			return;
		}
		_Repair();

		// Values: the new defaults, with each changed value carried from the
		// old descriptor of the same declaration (_MatchOld).
		const TMemoryView<const SAttributeValue>	values = SAttributesContainer::AttributeValues(defaults);
		const u32		attributeCount = effect->AttributeCount();
		PackedByteArray	data;
		data.resize(s64(values.Count()) * kValueSize);
		if (values.Count() != 0)
			std::memcpy(data.ptrw(), values.Data(), values.Count() * size_t(kValueSize));
		TypedArray<QWAttributeDesc>	descs;
		PackedByteArray				takenValues = _NoneTaken(m_AttributeDescs.size());
		// What the user set stays set where it is carried (a list following a sub-scene).
		PackedByteArray				valuesSet;
		PackedByteArray				samplersSet;
		for (u32 i = 0; i < attributeCount; ++i)
		{
			const CParticleAttributeDeclaration	*declaration = effect->AttributeDeclaration(i);
			if (declaration == nullptr)
			{
				descs.push_back(Variant());
				continue;
			}
			const Ref<QWAttributeDesc>	fresh = QWAttributeDesc::from_declaration(*declaration, s32(i));
			const int64_t				old = _MatchOld(m_AttributeDescs, *fresh.ptr(), takenValues);
			// A value reset (another kind) is no longer what the user set.
			const bool	carried = old >= 0 && (s64(i) + 1) * kValueSize <= data.size()
								  && _CarryValue(*_Desc(u32(old)), m_AttributeData, *declaration, data.ptrw() + s64(i) * kValueSize);
			if (carried && _IsSet(m_ValueOverrides, old))
				_MarkSet(valuesSet, i);
			descs.push_back(fresh);
		}

		// Samplers: one kept from the same declaration when its kind stayed,
		// else the default of its kind.
		const u32	samplerCount = effect->AttributeSamplerCount();
		TypedArray<QWAttributeSamplerDesc>	samplerDescs;
		TypedArray<QWAttributeSampler>		samplers;
		samplerDescs.resize(samplerCount);
		samplers.resize(samplerCount);
		TypedArray<QWAttributeSampler>		kept;		// what moves over, by slot, wired again below
		kept.resize(samplerCount);
		PackedByteArray						takenSamplers = _NoneTaken(m_SamplerDescs.size());
		for (u32 i = 0; i < samplerCount; ++i)
		{
			const CParticleAttributeSamplerDeclaration	*declaration = effect->AttributeSamplerDeclaration(i);
			if (declaration == nullptr)
				continue;
			const Ref<QWAttributeSamplerDesc>	fresh = QWAttributeSamplerDesc::from_declaration(*declaration, s32(i));
			samplerDescs[i] = fresh;
			const int64_t						at = _MatchOld(m_SamplerDescs, *fresh.ptr(), takenSamplers);
			const Ref<QWAttributeSamplerDesc>	old = at >= 0 ? _get_attribute_sampler_desc(u32(at)) : Ref<QWAttributeSamplerDesc>();
			if (old.is_valid() && old->_get_type() == s32(declaration->m_ExportedType))
			{
				kept[i] = _SamplerAt(m_Samplers, old->_get_index());
				if (_IsSet(m_SamplerOverrides, at))
					_MarkSet(samplersSet, i);
			}
			else
			{
				// A default sampler is wired and bound like a kept one, so that
				// what the user later gives it reaches the instance.
				const Ref<QWAttributeSampler>	fresh = _DefaultSampler(*declaration);
				if (fresh.is_valid())
					fresh->set_emitter(m_Emitter);
				kept[i] = fresh;
			}
		}
		// Every old slot is unwired before the kept samplers are stored, so
		// none keeps re-applying itself to the position it left.
		_UnwireAll();
		for (u32 i = 0; i < samplerCount; ++i)
		{
			if (QWAttributeSampler *sampler = _SamplerAt(kept, i))
				_StoreSampler(i, Ref<QWAttributeSampler>(sampler), samplers);
		}
		m_AttributeData = data;
		m_AttributeDescs = descs;
		m_SamplerDescs = samplerDescs;
		m_Samplers = samplers;
		m_SamplersShared = false;
		m_ValueOverrides = valuesSet;
		m_SamplerOverrides = samplersSet;
		apply_to_instance();
	}

	void	QWAttributeList::set_emitter(QWEmitter3D *emitter)
	{
		// Let go, the list has no set-up to come.
		if (emitter == nullptr)
			m_Held.unref();
		m_Emitter = emitter;
		_Repair();
		if (emitter != nullptr)
			_TakeOwnSamplers();
		for (int64_t i = 0; i < m_SamplerDescs.size(); ++i)
		{
			if (QWAttributeSampler *sampler = _Run(_SamplerAt(m_Samplers, i)))
				sampler->set_emitter(emitter);
		}
	}

	void	QWAttributeList::apply_to_instance()
	{
		CParticleEffectInstance	*instance = _Instance();
		if (instance == nullptr)
			return;
		_Repair();
		// One runtime call per value and per filled slot: the counts and the
		// block are taken once.
		const u8		*data = m_AttributeData.ptr();
		const int64_t	count = m_AttributeDescs.size();
		for (int64_t i = 0; i < count; ++i)
		{
			if (const QWAttributeDesc *desc = Object::cast_to<QWAttributeDesc>(static_cast<Object*>(m_AttributeDescs[i])))
				instance->SetRawAttribute(u32(i), u32(desc->_get_type()), data + i * kValueSize, false);
		}
		const int64_t	slots = m_SamplerDescs.size();
		for (int64_t i = 0; i < slots; ++i)
		{
			if (const QWAttributeSampler *sampler = _Run(_SamplerAt(m_Samplers, i)))
				instance->SetAttributeSampler(u32(i), sampler->get_sampler_descriptor());
		}
	}

	//----------------------------------------------------------------------------
	// Values

	bool	QWAttributeList::_GetById(uint32_t id, u8 (&out)[16])
	{
		_Repair();
		const QWAttributeDesc	*desc = _Desc(id);
		if (desc == nullptr)
			return false;
		if (CParticleEffectInstance *instance = _Instance())
			return instance->GetRawAttribute(id, u32(desc->_get_type()), out, false);
		std::memcpy(out, m_AttributeData.ptr() + s64(id) * kValueSize, kValueSize);
		return true;
	}

	bool	QWAttributeList::_SetById(uint32_t id, const u8 (&in)[16])
	{
		_Repair();
		const QWAttributeDesc	*desc = _Desc(id);
		if (desc == nullptr)
			return false;
		if (CParticleEffectInstance *instance = _Instance())
		{
			if (!instance->SetRawAttribute(id, u32(desc->_get_type()), in, false))
				return false;
		}
		std::memcpy(m_AttributeData.ptrw() + s64(id) * kValueSize, in, kValueSize);
		return true;
	}

	bool	QWAttributeList::get_attribute(uint32_t id, u8 (&out)[16])
	{
		if (!_HasEmitter("get_attribute", __LINE__, "false"))
			return false;
		return _GetById(id, out);
	}

	bool	QWAttributeList::set_attribute(uint32_t id, const u8 (&in)[16])
	{
		if (!_HasEmitter("set_attribute", __LINE__, "false"))
			return false;
		if (!_SetById(id, in))
			return false;
		_MarkSet(m_ValueOverrides, id);
		return true;
	}

	bool	QWAttributeList::_HasEmitter(const char *function, int line, const char *returning) const
	{
		if (m_Emitter != nullptr)
			return true;
		_err_print_error(function, kSource, line, (String("Condition \"emitter == nullptr\" is true. Returning: ") + returning).utf8().get_data());
		return false;
	}

	bool	QWAttributeList::_Found(uint32_t id, const char *function, int line)
	{
		if (id != kInvalidId)
			return true;
		_Fail(function, line, "Condition \"id == CGuid::INVALID\" is true. Returning: false");
		return false;
	}

	uint32_t	QWAttributeList::_AttributeIdOf(const String &name) const
	{
		if (const CParticleEffectInstance *instance = _Instance())
			return instance->FindAttributeId(ToRuntimeString(name));
		for (int64_t i = 0; i < m_AttributeDescs.size(); ++i)
		{
			const QWAttributeDesc	*desc = _Desc(uint32_t(i));
			if (desc != nullptr && desc->_get_name() == name)
				return uint32_t(i);
		}
		return kInvalidId;
	}

	uint32_t	QWAttributeList::_SamplerIdOf(const String &name) const
	{
		if (const CParticleEffectInstance *instance = _Instance())
			return instance->FindAttributeSamplerId(ToRuntimeString(name));
		for (int64_t i = 0; i < m_SamplerDescs.size(); ++i)
		{
			const Ref<QWAttributeSamplerDesc>	desc = _get_attribute_sampler_desc(uint32_t(i));
			if (desc.is_valid() && desc->_get_name() == name)
				return uint32_t(i);
		}
		return kInvalidId;
	}

	bool	QWAttributeList::get_attribute(const String &name, u8 (&out)[16])
	{
		if (!_HasEmitter("get_attribute", __LINE__, "false"))
			return false;
		_Repair();
		const u32	id = _AttributeIdOf(name);
		if (!_Found(id, "get_attribute", __LINE__))
			return false;
		return _GetById(id, out);
	}

	bool	QWAttributeList::set_attribute(const String &name, const u8 (&in)[16])
	{
		if (!_HasEmitter("set_attribute", __LINE__, "false"))
			return false;
		_Repair();
		const u32	id = _AttributeIdOf(name);
		if (!_Found(id, "set_attribute", __LINE__))
			return false;
		if (int64_t(id) >= m_AttributeDescs.size())
		{
			_err_print_index_error("set_attribute", kSource, __LINE__, int64_t(id), m_AttributeDescs.size(), "id", "attribute_descs.size()");
			return false;
		}
		if (!_SetById(id, in))
			return false;
		_MarkSet(m_ValueOverrides, id);
		return true;
	}

	const u8	*QWAttributeList::raw_values()
	{
		_Repair();
		return m_AttributeData.ptr();
	}

	u8	*QWAttributeList::raw_values_w()
	{
		_Repair();
		return m_AttributeData.ptrw();
	}

	//----------------------------------------------------------------------------
	// Sampler slots

	Ref<QWAttributeSampler>	QWAttributeList::get_attribute_sampler(uint32_t id)
	{
		if (!_HasEmitter("get_attribute_sampler", __LINE__, "nullptr"))
			return Ref<QWAttributeSampler>();
		_Repair();
		if (m_Samplers.size() <= int64_t(id))
		{
			_Fail("get_attribute_sampler", __LINE__, "Condition \"attribute_samplers.size() <= p_id\" is true. Returning: nullptr");
			return Ref<QWAttributeSampler>();
		}
		return Ref<QWAttributeSampler>(_SamplerAt(m_Samplers, id));
	}

	Ref<QWAttributeSampler>	QWAttributeList::_sampler_or_default(uint32_t id, const StringName &class_name)
	{
		if (!_HasEmitter("get_attribute_sampler_or_default", __LINE__, "nullptr"))
			return Ref<QWAttributeSampler>();
		_Repair();
		if (m_Samplers.size() <= int64_t(id))
		{
			_Fail("get_attribute_sampler_or_default", __LINE__, "Condition \"attribute_samplers.size() <= p_id\" is true. Returning: nullptr");
			return Ref<QWAttributeSampler>();
		}
		Ref<QWAttributeSampler>	sampler(_SamplerAt(m_Samplers, id));
		if (sampler.is_valid())
		{
			if (sampler->is_class(class_name))
				return sampler;
			_err_print_error("get_attribute_sampler_or_default", kSource, __LINE__, "Condition \"!sampler->is_class(S::get_class_static())\" is true. Returning: nullptr",
							 vformat("Expected type %s for Attribute Sampler %d, got %s", String(class_name), int64_t(id), sampler->get_class()));
			return Ref<QWAttributeSampler>();
		}
		const PParticleEffect	effect = m_Effect.is_valid() ? m_Effect->get_effect() : PParticleEffect();
		const CParticleAttributeSamplerDeclaration	*declaration = effect != nullptr ? effect->AttributeSamplerDeclaration(id) : nullptr;
		if (declaration == nullptr)
			return Ref<QWAttributeSampler>();
		sampler = _DefaultSampler(*declaration);
		// A default of another kind than asked (the declaration changed kind) is not installed.
		if (sampler.is_null() || !sampler->is_class(class_name))
			return Ref<QWAttributeSampler>();
		sampler->set_emitter(m_Emitter);
		// A default filled in is no sampler the user set.
		if (!_PutSampler(id, sampler))
			return Ref<QWAttributeSampler>();
		return sampler;
	}

	bool	QWAttributeList::set_attribute_sampler(uint32_t id, const Ref<QWAttributeSampler> &sampler)
	{
		if (!_PutSampler(id, sampler))
			return false;
		_MarkSet(m_SamplerOverrides, id);
		return true;
	}

	bool	QWAttributeList::_reapply_sampler(uint32_t id, const Ref<QWAttributeSampler> &sampler)
	{
		// Unbound (a scene's list waiting for its instance, a preset), the
		// list plays nothing to write the sampler into.
		if (m_Emitter == nullptr)
			return false;
		return _PutSampler(id, sampler);
	}

	bool	QWAttributeList::_PutSampler(uint32_t id, const Ref<QWAttributeSampler> &sampler)
	{
		if (!_HasEmitter("set_attribute_sampler", __LINE__, "false"))
			return false;
		if (sampler.is_null())
		{
			_Fail("set_attribute_sampler", __LINE__, "Condition \"p_sampler.is_null()\" is true. Returning: false");
			return false;
		}
		_Repair();
		if (m_Samplers.size() <= int64_t(id))
		{
			_Fail("set_attribute_sampler", __LINE__, "Condition \"attribute_samplers.size() <= p_id\" is true. Returning: false");
			return false;
		}
		if (_get_attribute_sampler_desc(id).is_null())
		{
			_err_print_error("set_attribute_sampler", kSource, __LINE__, "Parameter \"desc\" is null.", vformat("%d is not a valid attribute sampler id", int64_t(id)));
			return false;
		}
		// A sampler file changed (or set again): the list runs a new copy of
		// it, which every slot holding the file plays from now on.
		_ForgetRun(sampler.ptr());
		if (CParticleEffectInstance *instance = _Instance())
		{
			const TRefPtr<CParticleSamplerDescriptor>	descriptor = _Run(sampler.ptr())->get_sampler_descriptor();
			bool	stored = false;
			for (int64_t i = 0; i < m_Samplers.size(); ++i)
			{
				if (_SamplerAt(m_Samplers, i) != sampler.ptr())
					continue;
				stored = true;
				if (i != int64_t(id))
					instance->SetAttributeSampler(u32(i), descriptor);
			}
			if (!instance->SetAttributeSampler(id, descriptor))
			{
				// Stored nowhere, the file leaves no copy following the emitter.
				if (!stored)
					_ForgetRun(sampler.ptr());
				return false;
			}
		}
		return _PutInSlot(id, sampler);
	}

	bool	QWAttributeList::set_attribute_sampler(const String &name, const Ref<QWAttributeSampler> &sampler)
	{
		if (!_HasEmitter("set_attribute_sampler", __LINE__, "false"))
			return false;
		_Repair();
		const u32	id = _SamplerIdOf(name);
		if (!_Found(id, "set_attribute_sampler", __LINE__))
			return false;
		if (m_Samplers.size() <= int64_t(id))
		{
			_Fail("set_attribute_sampler", __LINE__, "Condition \"attribute_samplers.size() <= id\" is true. Returning: false");
			return false;
		}
		if (_get_attribute_sampler_desc(id).is_null())
		{
			_err_print_error("set_attribute_sampler", kSource, __LINE__, "Parameter \"desc\" is null.", String(name) + " is not a valid attribute sampler name");
			return false;
		}
		return set_attribute_sampler(id, sampler);
	}

	Callable	QWAttributeList::_ReapplyCallable(uint32_t slot, const Ref<QWAttributeSampler> &sampler)
	{
		return callable_mp(this, &QWAttributeList::_reapply_sampler).bind(sampler).bind(int64_t(slot));
	}

	Callable	QWAttributeList::_ChangedCallable() const
	{
		return Callable(this, "emit_changed");
	}

	bool	QWAttributeList::_StoreSampler(uint32_t slot, const Ref<QWAttributeSampler> &sampler, TypedArray<QWAttributeSampler> &target)
	{
		if (sampler.is_null() || int64_t(slot) >= target.size())
			return false;
		_WireSampler(slot, sampler);
		// A sampler stored while the list is bound follows its emitter at once
		// (a shape sampler's TRANSFORM_PARENT reads the emitter's matrices);
		// a sampler file never does, the copy the list runs of it does.
		QWAttributeSampler	*run = _Run(sampler.ptr());
		if (m_Emitter != nullptr && run->get_emitter() != m_Emitter)
			run->set_emitter(m_Emitter);
		target[slot] = sampler;
		return true;
	}

	void	QWAttributeList::_WireSampler(uint32_t slot, const Ref<QWAttributeSampler> &sampler)
	{
		const StringName	changed("changed");
		const Callable		reapply = _ReapplyCallable(slot, sampler);
		if (sampler->is_connected(changed, reapply))
			return;
		sampler->connect(changed, reapply);
		const Callable	forward = _ChangedCallable();
		if (!sampler->is_connected(changed, forward))
			sampler->connect(changed, forward);
	}

	void	QWAttributeList::_UnwireSampler(uint32_t slot, QWAttributeSampler *sampler, const TypedArray<QWAttributeSampler> &target)
	{
		if (sampler == nullptr)
			return;
		const Ref<QWAttributeSampler>	hold(sampler);
		const StringName	changed("changed");
		const Callable		reapply = _ReapplyCallable(slot, hold);
		if (sampler->is_connected(changed, reapply))
			sampler->disconnect(changed, reapply);
		for (int64_t i = 0; i < target.size(); ++i)
		{
			if (_SamplerAt(target, i) == sampler)
				return;
		}
		const Callable	forward = _ChangedCallable();
		if (sampler->is_connected(changed, forward))
			sampler->disconnect(changed, forward);
		// Out of the list, it no longer follows the list's emitter, which
		// would not clear it on deletion.
		if (m_Emitter != nullptr && sampler->get_emitter() == m_Emitter)
			sampler->set_emitter(nullptr);
		_ForgetRun(sampler);
	}

	void	QWAttributeList::_UnwireAll()
	{
		const TypedArray<QWAttributeSampler>	none;
		for (int64_t i = 0; i < m_Samplers.size(); ++i)
			_UnwireSampler(uint32_t(i), _SamplerAt(m_Samplers, i), none);
	}

	//----------------------------------------------------------------------------
	// Descriptors

	Ref<QWAttributeDesc>	QWAttributeList::_get_attribute_desc(uint32_t id) const
	{
		return Ref<QWAttributeDesc>(_Desc(id));
	}

	Ref<QWAttributeSamplerDesc>	QWAttributeList::_get_attribute_sampler_desc(uint32_t id) const
	{
		if (int64_t(id) >= m_SamplerDescs.size())
			return Ref<QWAttributeSamplerDesc>();
		return Ref<QWAttributeSamplerDesc>(Object::cast_to<QWAttributeSamplerDesc>(static_cast<Object*>(m_SamplerDescs[id])));
	}

	Ref<QWAttributeDesc>	QWAttributeList::_find_attribute_desc(const String &name) const
	{
		for (int64_t i = 0; i < m_AttributeDescs.size(); ++i)
		{
			QWAttributeDesc	*desc = _Desc(uint32_t(i));
			if (desc != nullptr && desc->_get_name() == name)
				return Ref<QWAttributeDesc>(desc);
		}
		return Ref<QWAttributeDesc>();
	}

	Ref<QWAttributeSamplerDesc>	QWAttributeList::_find_attribute_sampler_desc(const String &name) const
	{
		for (int64_t i = 0; i < m_SamplerDescs.size(); ++i)
		{
			const Ref<QWAttributeSamplerDesc>	desc = _get_attribute_sampler_desc(uint32_t(i));
			if (desc.is_valid() && desc->_get_name() == name)
				return desc;
		}
		return Ref<QWAttributeSamplerDesc>();
	}

	//----------------------------------------------------------------------------
	// Hooks

	void	QWAttributeList::_emitter_physics_process()
	{
		for (int64_t i = 0; i < m_Samplers.size(); ++i)
		{
			QWAttributeSampler	*sampler = _Running(_SamplerAt(m_Samplers, i));
			// A sampler held in several slots moves on once a tick: ticked
			// again, a shape following a node would take its previous matrix
			// for its current one.
			bool	ticked = sampler == nullptr;
			for (int64_t j = 0; j < i && !ticked; ++j)
				ticked = _Running(_SamplerAt(m_Samplers, j)) == sampler;
			if (!ticked)
				sampler->_emitter_physics_process();
		}
	}

	void	QWAttributeList::_emitter_ready()
	{
		for (int64_t i = 0; i < m_Samplers.size(); ++i)
		{
			if (QWAttributeSampler *sampler = _Running(_SamplerAt(m_Samplers, i)))
				sampler->_emitter_ready();
		}
	}
}
