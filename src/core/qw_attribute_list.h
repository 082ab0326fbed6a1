// QWAttributeList: the values and sampler objects of one emitter's effect
// attributes, saved with the scene as the emitter's "attribute_list".
// QWAttributeSampler: the base of every object bound to an attribute-sampler
// slot.
//
// Values stay raw 16-byte blocks (the layout of QWAttributeDesc) from the
// editor down to the effect instance: a write goes to the emitter's running
// instance (type-checked and clamped there) and is kept, unclamped, in
// attribute_data for the next start; apply_to_instance writes them all.
// When a new bake of the same effect arrives, update_from_effect carries the
// user's values and samplers over to the declarations of the same exported
// name (UIDs do not survive a binary re-bake that adds, removes or moves an
// attribute; a declaration without a name is matched by UID): a value still
// at its old default takes the new one, a value of another scalar kind is
// reset, the components a type gains keep the new defaults.
//
// Storage properties ("effect", "attribute_descs", "attribute_data",
// "attribute_sampler_descs", "attribute_samplers", then "follows_sub_scene",
// "value_overrides" and "sampler_overrides", which lists saved by earlier
// versions lack) are stored as given: a hand-edited scene may hold anything. Every operation first repairs the
// list in place (attribute_data padded with the defaults of the missing
// slots, the sampler array sized to its descriptors, one warning per list)
// and skips descriptor slots that hold no descriptor, so nothing is read out
// of bounds.
//
// A list is local to scene (resource_local_to_scene): Godot gives every
// instance of a packed scene a duplicate of the scene's list, the first
// instance included, so that each starts from the values and samplers
// saved in the scene and what one changes stays its own. The duplicate
// takes arrays and copies of the samplers of its own when Godot sets it up
// (_setup_local_to_scene); until then they are the scene's. The editor
// opening a scene sets the scene's own list, which has the scene's path
// (or a file's): it is edited and saved as it is, its samplers the ones
// saved.
//
// A node of an instanced sub-scene keeps the list its sub-scene gave it:
// when the scene instancing the sub-scene saved a list of its own for that
// node, Godot stores that list's values into the same object and sets it up
// again, in a game and in the editor alike. The editor saves the lists of a
// sub-scene instanced in the scene it edits into that scene. Such a list,
// the duplicate the editor set up for the instance, follows the sub-scene
// (follows_sub_scene): it records which values and sampler slots the user
// set on the instance ("value_overrides", "sampler_overrides", one byte a
// slot). Set up again once the saved values were stored into it, a list
// following its sub-scene takes what the user did not set from what the
// list held before (take_unset_from), the sub-scene's as it is now, so that
// later edits of the sub-scene reach the instance. In the editor, an
// instance made again once its sub-scene was saved is given the old
// instance's list over the one the sub-scene gave it, and takes the same
// way what its user did not set; a list a script assigns plays as it is. A
// value is set by set_attribute; a sampler slot by set_attribute_sampler,
// or by an edit of its sampler in the inspector (note_sampler_edited); the
// defaults the inspector fills in set nothing.
//
// Godot's arrays are references: an array stored into the list (a scene's
// saved array, which Godot gives every instance's list, or a
// Resource.duplicate() of another list, which Node.duplicate() gives a copy
// of an emitter), or one the list handed out through its property, may be
// another list's too. The list writes a sampler only into a sampler array of
// its own: it copies such an array before its first write.
//
// One sampler object follows one emitter (a shape's transforms, its node).
// A sampler saved as a file of its own stays stored as it is, so that the
// scene saves a reference to the file, and the list runs a copy of it of its
// own, one whichever of its slots hold the file, made again whenever the
// file's sampler changes. A list never binds a sampler that another emitter
// follows: it stores a copy in its place.
//
// A stored sampler is wired to its slot: its "changed" re-applies it to the
// running instance and then emits the list's own "changed". So is each
// sampler Godot stores through "attribute_samplers" (a list read from a
// file: a scene the editor opens, a preset, a game's scene), which the list
// re-applies once it is bound. A sampler that
// leaves its slot (replaced, re-matched away, list destroyed) is unwired from
// it, and from the list once no slot holds it. The emitter pointers of the
// list and of its samplers are plain back-pointers, which the emitter clears
// when it drops the list or is deleted; without an emitter the value and
// sampler operations report "emitter == nullptr" and fail.
//
// Main thread only.
#pragma once

#include "qw_attribute_desc.h"

#include "kr_refcounter.h"

#include <vector>

#include <godot/classes/resource.hpp>
#include <godot/variant/packed_byte_array.hpp>
#include <godot/variant/typed_array.hpp>

namespace Flarewisp
{
	class CParticleAttributeDeclaration;
	class CParticleAttributeSamplerDeclaration;
	class CParticleEffect;
	class CParticleEffectInstance;
	class CParticleSamplerDescriptor;
}

namespace godot
{
	class QWEffect;
	class QWEmitter3D;

	class QWAttributeSampler : public Resource
	{
		GDCLASS(QWAttributeSampler, Resource)

	public:
		~QWAttributeSampler() override;

		// The data the instance samples for this slot; null while there is none.
		virtual Flarewisp::TRefPtr<Flarewisp::CParticleSamplerDescriptor>	get_sampler_descriptor() const;
		virtual void	set_emitter(QWEmitter3D *emitter) { m_Emitter = emitter; }
		// Once per physics tick of a playing emitter.
		virtual void	_emitter_physics_process() {}
		// When the emitter becomes ready.
		virtual void	_emitter_ready() {}

		QWEmitter3D	*get_emitter() const { return m_Emitter; }

	protected:
		static void	_bind_methods() {}

		Flarewisp::TRefPtr<Flarewisp::CParticleSamplerDescriptor>	m_SamplerDescriptor;
		QWEmitter3D	*m_Emitter = nullptr;
	};

	class QWAttributeList : public Resource
	{
		GDCLASS(QWAttributeList, Resource)

	public:
		static constexpr const char	*kRepairWarning = "QWAttributeList: repaired stored attribute data";

		QWAttributeList();
		~QWAttributeList() override;

		// A list of the emitter's effect's defaults, bound to the emitter, or
		// null (reported) when the effect holds no runtime effect or no
		// default values.
		static Ref<QWAttributeList>	default_for_emitter(QWEmitter3D *emitter);

		// A list of its own for another emitter: the same effect, descriptors
		// (which never change) and values, and a copy of each sampler (a
		// sampler follows the emitter it is bound to); bound to none.
		Ref<QWAttributeList>	copy() const;
		// Whether the list is bound to an emitter other than `emitter`
		// (binding the list would take it from that one).
		bool	bound_to_another_emitter(const QWEmitter3D *emitter) const;
		// Whether it is the resource of a file of its own (a preset), which
		// load() gives every caller: one a binder must not change.
		bool	is_shared_by_path() const;
		// The duplicate a packed scene's instance was given: arrays and
		// sampler copies of its own, applied; in the editor, the list of a
		// sub-scene instanced in the scene edited, which follows the
		// sub-scene from now on and holds nothing the user set. Set up again
		// after the values a scene saved for the node were stored into it,
		// it keeps what the user set and, following its sub-scene, takes the
		// rest from what it held. The scene's own list, which the editor sets
		// as it is, is only applied.
		void	_setup_local_to_scene() override;

		bool	follows_sub_scene() const { return m_FollowsSubScene; }
		// The list was set up as a packed scene's instance's: it is what a
		// node's scene gave it.
		bool	given_by_scene() const { return m_GivenByScene; }
		// The emitter lets the list go: neither the list nor a sampler it
		// stores or runs follows `emitter` any more.
		void	release_emitter(const QWEmitter3D *emitter);
		// The effect whose declarations the list mirrors, set by the emitter
		// that matches the list to it (not a stored value).
		void	follow_effect(const Ref<QWEffect> &effect);
		// What the user did not set on this list (a list following a
		// sub-scene), taken from `base`: each value from the descriptor of
		// the same exported name and type (a nameless one by UID), each
		// sampler, moved out of `base`, from the slot of the same name and
		// kind. Nothing is applied.
		void	take_unset_from(QWAttributeList &base);
		// The user edited that sampler in the inspector: its slot is set on the list.
		void	note_sampler_edited(const QWAttributeSampler *sampler);
		// What a stored sampler's "changed" calls (bound to the sampler, then
		// the slot): its descriptor into the running instance again, as
		// set_attribute_sampler does, the slot not set by the user for it.
		bool	_reapply_sampler(uint32_t id, const Ref<QWAttributeSampler> &sampler);

		// Re-matches descriptors, values and samplers to `effect` by exported
		// name, then apply_to_instance. Needs a runtime effect with default values.
		void	update_from_effect();
		// Sets the back-pointer and binds every sampler to the emitter (null
		// unbinds them).
		void	set_emitter(QWEmitter3D *emitter);
		QWEmitter3D	*get_emitter() const { return m_Emitter; }
		// Every value and sampler into the emitter's instance; failures skipped.
		void	apply_to_instance();

		bool	get_attribute(uint32_t id, Flarewisp::u8 (&out)[16]);
		bool	set_attribute(uint32_t id, const Flarewisp::u8 (&in)[16]);
		bool	get_attribute(const String &name, Flarewisp::u8 (&out)[16]);
		bool	set_attribute(const String &name, const Flarewisp::u8 (&in)[16]);

		Ref<QWAttributeSampler>	get_attribute_sampler(uint32_t id);
		bool	set_attribute_sampler(uint32_t id, const Ref<QWAttributeSampler> &sampler);
		bool	set_attribute_sampler(const String &name, const Ref<QWAttributeSampler> &sampler);
		// The sampler of class S at the id; an empty slot first gets S's
		// default (from the declaration's default value), bound and installed.
		// Null, reported, without an emitter, for an id out of range or when
		// the slot holds a sampler of another class.
		template<typename S>
		Ref<S>	get_attribute_sampler_or_default(uint32_t id)
		{
			return Ref<S>(Object::cast_to<S>(_sampler_or_default(id, S::get_class_static()).ptr()));
		}

		Ref<QWAttributeDesc>		_get_attribute_desc(uint32_t id) const;
		Ref<QWAttributeSamplerDesc>	_get_attribute_sampler_desc(uint32_t id) const;
		Ref<QWAttributeDesc>		_find_attribute_desc(const String &name) const;
		Ref<QWAttributeSamplerDesc>	_find_attribute_sampler_desc(const String &name) const;

		// The value block, 16 bytes per attribute (repaired first).
		const Flarewisp::u8	*raw_values();
		Flarewisp::u8		*raw_values_w();

		void	_emitter_physics_process();
		void	_emitter_ready();

		// Storage properties. A value stored into a list that an emitter uses
		// first keeps what the list held, for the set-up that follows (see
		// _setup_local_to_scene).
		void	_set_effect(const Ref<QWEffect> &effect);
		Ref<QWEffect>	_get_effect() const;
		void	_set_attribute_descs(const TypedArray<QWAttributeDesc> &descs) { _KeepHeld(); m_AttributeDescs = descs; m_Scanned = false; }
		TypedArray<QWAttributeDesc>	_get_attribute_descs() const { return m_AttributeDescs; }
		// The block the list holds, given again (Godot's set of it, which marks
		// the list edited for the editor's save), changes nothing.
		void	_set_attribute_data(const PackedByteArray &data);
		PackedByteArray	_get_attribute_data() const { return m_AttributeData; }
		void	_set_attribute_sampler_descs(const TypedArray<QWAttributeSamplerDesc> &descs) { _KeepHeld(); m_SamplerDescs = descs; m_Scanned = false; }
		TypedArray<QWAttributeSamplerDesc>	_get_attribute_sampler_descs() const { return m_SamplerDescs; }
		// The samplers of the array replaced leave their slots; those given
		// are wired to theirs.
		void	_set_attribute_samplers(const TypedArray<QWAttributeSampler> &samplers);
		TypedArray<QWAttributeSampler>	_get_attribute_samplers() const { m_SamplersShared = true; return m_Samplers; }
		void	_set_follows_sub_scene(bool follows) { _KeepHeld(); m_FollowsSubScene = follows; }
		bool	_get_follows_sub_scene() const { return m_FollowsSubScene; }
		void	_set_value_overrides(const PackedByteArray &set) { _KeepHeld(); m_ValueOverrides = set; }
		PackedByteArray	_get_value_overrides() const { return m_ValueOverrides; }
		void	_set_sampler_overrides(const PackedByteArray &set) { _KeepHeld(); m_SamplerOverrides = set; }
		PackedByteArray	_get_sampler_overrides() const { return m_SamplerOverrides; }

	protected:
		static void	_bind_methods();

	private:
		Ref<QWAttributeSampler>	_sampler_or_default(uint32_t id, const StringName &class_name);
		Flarewisp::CParticleEffectInstance	*_Instance() const;
		// False, with the report ending in "Returning: <returning>", without an emitter.
		bool	_HasEmitter(const char *function, int line, const char *returning) const;
		// False, with the report, for the invalid id of a name not found.
		static bool	_Found(uint32_t id, const char *function, int line);
		// Pads and sizes the stored arrays to their descriptors (see above).
		void	_Repair();
		QWAttributeDesc	*_Desc(uint32_t id) const;
		// The id of a name: the running instance's, else the position of the
		// first of the list's own descriptors with that name; ~0u when none.
		uint32_t	_AttributeIdOf(const String &name) const;
		uint32_t	_SamplerIdOf(const String &name) const;
		bool	_GetById(uint32_t id, Flarewisp::u8 (&out)[16]);
		bool	_SetById(uint32_t id, const Flarewisp::u8 (&in)[16]);
		// The checks and the store of set_attribute_sampler (id), which the
		// user's calls mark set and the list's own (a re-apply, a default) do not.
		bool	_PutSampler(uint32_t id, const Ref<QWAttributeSampler> &sampler);
		// A list following a sub-scene records the slot as set by the user.
		void	_MarkSet(PackedByteArray &set, uint32_t slot) const;
		static bool	_IsSet(const PackedByteArray &set, int64_t slot);
		// The sampler array to write into: the list's own, copied first when
		// it may be shared.
		TypedArray<QWAttributeSampler>	&_OwnSamplers();
		// Puts the sampler at the slot of `target` and wires it to the slot.
		bool	_StoreSampler(uint32_t slot, const Ref<QWAttributeSampler> &sampler, TypedArray<QWAttributeSampler> &target);
		// Its "changed" re-applies it at the slot and relays the list's own
		// (once per sampler and slot).
		void	_WireSampler(uint32_t slot, const Ref<QWAttributeSampler> &sampler);
		// Empties the slot of the list's own array, the sampler it held unwired.
		void	_ClearSlot(uint32_t slot);
		// The slot given `sampler` (null leaves it empty) in place of the one
		// it held, stored and wired; false when nothing is stored.
		bool	_PutInSlot(uint32_t slot, const Ref<QWAttributeSampler> &sampler);
		// A copy of each of `samplers` stored at its slot of a new sampler
		// array (a sampler file stored as it is).
		void	_StoreCopiesOf(const TypedArray<QWAttributeSampler> &samplers);
		// Each stored sampler that another emitter follows replaced by a copy.
		void	_TakeOwnSamplers();
		// What runs for a stored sampler: itself, or for a sampler file the
		// list's copy of it (made when first asked for, bound to the emitter):
		// when it is stored, the list bound or applied.
		QWAttributeSampler	*_Run(QWAttributeSampler *stored);
		// The copy made for a sampler file, else `stored`: what is ticked,
		// which makes nothing.
		QWAttributeSampler	*_Running(QWAttributeSampler *stored) const;
		// The copy run for a sampler file dropped (it changed, or left the list).
		void	_ForgetRun(const QWAttributeSampler *stored);
		// A copy of the sampler through its stored properties, bound to the
		// list's emitter and, when the emitter is ready, told so.
		Ref<QWAttributeSampler>	_CopyOf(const QWAttributeSampler &sampler) const;
		// Before a stored value of a list an emitter uses is replaced: what the
		// list holds, kept once for the next set-up.
		void	_KeepHeld();
		// Unwires the sampler from the slot, and from the list when `target`
		// no longer holds it anywhere.
		void	_UnwireSampler(uint32_t slot, QWAttributeSampler *sampler, const TypedArray<QWAttributeSampler> &target);
		void	_UnwireAll();
		Callable	_ReapplyCallable(uint32_t slot, const Ref<QWAttributeSampler> &sampler);
		Callable	_ChangedCallable() const;
		// The slot's sampler, or null; no report.
		QWAttributeSampler	*_SamplerAt(const TypedArray<QWAttributeSampler> &samplers, int64_t slot) const;

		Ref<QWEffect>						m_Effect;
		TypedArray<QWAttributeDesc>			m_AttributeDescs;
		PackedByteArray						m_AttributeData;
		TypedArray<QWAttributeSamplerDesc>	m_SamplerDescs;
		TypedArray<QWAttributeSampler>		m_Samplers;
		mutable bool						m_SamplersShared = false;	// m_Samplers was stored into the list or handed out
		QWEmitter3D							*m_Emitter = nullptr;
		bool								m_FollowsSubScene = false;
		bool								m_GivenByScene = false;	// set up as a packed scene instance's list
		Ref<QWAttributeList>				m_Held;		// what the list held before values were stored into it, for the set-up
		std::vector<std::pair<Ref<QWAttributeSampler>, Ref<QWAttributeSampler>>>	m_FileRuns;	// a sampler file in a slot, the copy the list runs, which follows m_Emitter
		PackedByteArray						m_ValueOverrides;		// a byte a value: 1 where the user set it (a list following a sub-scene)
		PackedByteArray						m_SamplerOverrides;		// the same, a byte a sampler slot
		bool								m_RepairReported = false;
		bool								m_Scanned = false;		// the stored state was looked through
	};
}
