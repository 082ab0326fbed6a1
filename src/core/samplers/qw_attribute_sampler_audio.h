// QWAttributeSamplerAudio: the resource that feeds one audio sampler of an
// emitter. It names the channel group the effect listens to, picks the
// capture effect (QWAudioEffectCapture) on a Godot audio bus, and once per
// frame turns the newest captured stereo frames into smoothed, scaled mono
// values that the manager stores as the group's waveform or spectrum.
//
// Channel group: the target group's text when "is_qw_channel_global" is set
// (the default), else a group private to this resource,
// "@@PrivateFlarewispChannelGroup-<instance id>"; its interned id goes into
// the runtime descriptor the emitter hands to its instance.
//
// Every live sampler is in exactly one of two process-wide lists, chosen by
// "is_spectrum"; the manager walks them each frame through a CLiveSamplers
// scope. Godot builds a scene's sub-resources on a loader thread
// (ResourceLoader.load_threaded_request), where samplers are made, given
// their stored properties and dropped while the main thread walks the lists:
// the lists, and what the walk reads of each sampler (its group, source
// mode, factors, capture and previous values), are guarded by one lock,
// which the setters take from any thread. The bus capture is looked up on
// the setter's thread, and "changed" emitted there, outside that lock.
#pragma once

#include "core/samplers/qw_attribute_sampler.h"

#include "kr_locks.h"
#include "kr_string_id.h"
#include "ps_samplers.h"

#include <godot/templates/local_vector.hpp>
#include <godot/variant/node_path.hpp>
#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	class CResourceDescriptor_Audio;
	class CParticleSamplerDescriptor_Audio_Default;
	class QWAudioEffectCapture;

	class QWAttributeSamplerAudio : public QWAttributeSampler
	{
		GDCLASS(QWAttributeSamplerAudio, QWAttributeSampler)

	public:
		static constexpr const char	*kPrivateGroupPrefix = "@@PrivateFlarewispChannelGroup-";

		QWAttributeSamplerAudio();
		// From an effect's audio sampler definition: its channel group and mode.
		explicit QWAttributeSamplerAudio(const CResourceDescriptor_Audio &definition);
		~QWAttributeSamplerAudio() override;

		// The live samplers of each kind, in creation order (a removal moves
		// the last one into the gap), held still while the scope lives: no
		// sampler is made, dropped, moved to the other list or set meanwhile,
		// on any thread. What a sampler's setter emits is not held back.
		class CLiveSamplers : public CNonCopyable
		{
		public:
			CLiveSamplers();
			~CLiveSamplers();
			const godot::LocalVector<QWAttributeSamplerAudio *>	&waveform() const;
			const godot::LocalVector<QWAttributeSamplerAudio *>	&spectrum() const;
		};

		// Recomputes the channel-group id into the descriptor; the descriptor.
		CParticleSamplerDescriptor_Audio_Default	*UpdateChannelGroup();
		// The per-frame fill: `count` values into `out`; false (nothing
		// written) without a bus capture or enough captured frames.
		bool		UpdateValues(float *out, uint32_t count);

		// Read by the walk, inside a CLiveSamplers scope.
		uint32_t	channel_group_id() const { return m_ChannelGroupId.Id(); }
		bool		has_capture() const;

		// Bound properties.
		void		_set_source_mode(int32_t source_mode);
		int32_t		_get_source_mode() const { return m_SourceMode; }
		void		_set_audiostreamplayer(const godot::NodePath &audiostreamplayer);
		godot::NodePath	_get_audiostreamplayer() const { return m_AudioStreamPlayer; }
		void		_set_effect_index(int32_t effect_index);
		int32_t		_get_effect_index() const { return m_EffectIndex; }
		void		_set_bus_name(const godot::StringName &bus_name);
		godot::StringName	_get_bus_name() const { return m_BusName; }
		void		_set_target_flarewisp_channel_group_string(const godot::StringName &target_flarewisp_channel_group_string);
		godot::StringName	_get_target_flarewisp_channel_group_string() const { return m_TargetChannelGroup; }
		void		_set_smoothing_factor(float smoothing_factor);
		float		_get_smoothing_factor() const { return m_SmoothingFactor; }
		void		_set_scale_factor(float scale_factor);
		float		_get_scale_factor() const { return m_ScaleFactor; }
		void		_set_is_spectrum(bool is_spectrum);
		bool		_get_is_spectrum() const { return m_IsSpectrum; }
		void		_set_is_qw_channel_global(bool is_qw_channel_global);
		bool		_get_is_qw_channel_global() const { return m_ChannelGroupGlobal; }

	protected:
		static void	_bind_methods();

	private:
		void		_bus_changed();
		void		_SetCapture(const godot::Ref<QWAudioEffectCapture> &capture);
		void		_enter_list();
		void		_leave_list();

		godot::LocalVector<float>	m_Values;		// the previous frame's output
		int32_t				m_SourceMode = 0;
		int32_t				m_EffectIndex = 0;
		godot::StringName	m_BusName;
		godot::StringName	m_TargetChannelGroup;
		CStringId			m_ChannelGroupId;
		bool				m_IsSpectrum = false;
		bool				m_ChannelGroupGlobal = true;
		float				m_SmoothingFactor = 0.0f;
		float				m_ScaleFactor = 1.0f;
		godot::NodePath		m_AudioStreamPlayer;
		godot::Ref<QWAudioEffectCapture>	m_Capture;
	};
}
