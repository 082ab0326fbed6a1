/*
 * Turns the frames an audio bus effect has captured into smoothed values for the runtime's audio
 * samplers. Each sampler lists itself in one of two global lists, waveform or spectrum, and a
 * walker holds a CLiveSamplers while it goes through them and has UpdateValues fill its buffers.
 * Setting the bus or the effect index looks the capture up again, while the group setters rewrite
 * the channel id in the descriptor. One recursive lock guards the lists and the fields a fill
 * reads, so setters and walks may run on different threads.
 */
#include "qw_attribute_sampler_audio.h"

#include "core/qw_audio_effect_capture.h"
#include "core/qw_runtime_string.h"

#include "ps_samplers_audio.h"

#include <cmath>
#include <limits>

#include <godot/classes/audio_server.hpp>
#include <godot/core/class_db.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/core/property_info.hpp>

namespace Flarewisp
{
	namespace
	{
		// Storage bit set, editor bit clear: the properties panel edits these.
		constexpr uint32_t	kUsage = 524290;
		constexpr int		kHintNodeTypes = 34;

		// Freed when the last sampler leaves, so nothing outlives the engine's
		// allocator at exit.
		struct SSamplerList
		{
			godot::LocalVector<QWAttributeSamplerAudio *>	samplers;

			void	add(QWAttributeSamplerAudio *sampler)
			{
				// Capacity doubles from 1, so the fifth sampler grows the list from 4 places to 8
				// and most additions allocate nothing.
				if (samplers.size() == samplers.capacity())
					samplers.reserve(samplers.capacity() == 0 ? 1 : samplers.capacity() * 2);
				samplers.push_back(sampler);
			}
			void	remove(QWAttributeSamplerAudio *sampler)
			{
				for (uint32_t i = 0; i < samplers.size(); ++i)
				{
					if (samplers[i] != sampler)
						continue;
					// The last entry fills the gap, so order is not kept: removing A from [A, B,
					// C] leaves [C, B]. A sampler that is not listed changes nothing.
					samplers[i] = samplers[samplers.size() - 1];
					samplers.pop_back();
					break;
				}
				if (samplers.is_empty())
					samplers = godot::LocalVector<QWAttributeSamplerAudio *>();
			}
		};

		// Both lists and the part of every sampler that the walk reads.
		struct SLiveSamplers
		{
			CCriticalSection	lock;		// recursive: a fill inside the walk takes it again
			SSamplerList		waveform;
			SSamplerList		spectrum;
		};
		SLiveSamplers	g_Live;

		template<class S, class G>
		void	_Bind(godot::Variant::Type type, const char *name, godot::PropertyHint hint, const char *hintString, S setter, G getter)
		{
			// Accessor names derive from the property's: "bus_name" is served by "_set_bus_name"
			// and "_get_bus_name". Both methods must be bound before add_property, which looks
			// them up by name.
			const godot::String	setterName = godot::String("_set_") + name;
			const godot::String	getterName = godot::String("_get_") + name;
			godot::ClassDB::bind_method(godot::D_METHOD(setterName.utf8().get_data(), name), setter);
			godot::ClassDB::bind_method(godot::D_METHOD(getterName.utf8().get_data()), getter);
			godot::ClassDB::add_property(QWAttributeSamplerAudio::get_class_static(), godot::PropertyInfo(type, name, hint, hintString, kUsage),
										 godot::StringName(setterName), godot::StringName(getterName));
		}
	}

	// The lock is held for the object's whole life, so the references that waveform() and
	// spectrum() return may be used only while it exists.
	QWAttributeSamplerAudio::CLiveSamplers::CLiveSamplers() { g_Live.lock.Lock(); }
	QWAttributeSamplerAudio::CLiveSamplers::~CLiveSamplers() { g_Live.lock.Unlock(); }
	const godot::LocalVector<QWAttributeSamplerAudio *>	&QWAttributeSamplerAudio::CLiveSamplers::waveform() const { return g_Live.waveform.samplers; }
	const godot::LocalVector<QWAttributeSamplerAudio *>	&QWAttributeSamplerAudio::CLiveSamplers::spectrum() const { return g_Live.spectrum.samplers; }

	void	QWAttributeSamplerAudio::_bind_methods()
	{
		using godot::Variant;
		_Bind(Variant::INT, "source_mode", godot::PROPERTY_HINT_ENUM, "", &QWAttributeSamplerAudio::_set_source_mode, &QWAttributeSamplerAudio::_get_source_mode);
		_Bind(Variant::NODE_PATH, "audiostreamplayer", godot::PropertyHint(kHintNodeTypes), "AudioStreamPlayer",
			  &QWAttributeSamplerAudio::_set_audiostreamplayer, &QWAttributeSamplerAudio::_get_audiostreamplayer);
		// Stands before bus_name: when properties are restored in this order, the index arrives
		// while the bus is still empty, and the effect is looked up once, with both values known.
		_Bind(Variant::INT, "effect_index", godot::PROPERTY_HINT_NONE, "", &QWAttributeSamplerAudio::_set_effect_index, &QWAttributeSamplerAudio::_get_effect_index);
		_Bind(Variant::STRING_NAME, "bus_name", godot::PROPERTY_HINT_ENUM, "", &QWAttributeSamplerAudio::_set_bus_name, &QWAttributeSamplerAudio::_get_bus_name);
		_Bind(Variant::STRING_NAME, "target_flarewisp_channel_group_string", godot::PROPERTY_HINT_ENUM, "",
			  &QWAttributeSamplerAudio::_set_target_flarewisp_channel_group_string, &QWAttributeSamplerAudio::_get_target_flarewisp_channel_group_string);
		_Bind(Variant::FLOAT, "smoothing_factor", godot::PROPERTY_HINT_RANGE, "0, 1", &QWAttributeSamplerAudio::_set_smoothing_factor, &QWAttributeSamplerAudio::_get_smoothing_factor);
		_Bind(Variant::FLOAT, "scale_factor", godot::PROPERTY_HINT_NONE, "", &QWAttributeSamplerAudio::_set_scale_factor, &QWAttributeSamplerAudio::_get_scale_factor);
		_Bind(Variant::BOOL, "is_spectrum", godot::PROPERTY_HINT_NONE, "", &QWAttributeSamplerAudio::_set_is_spectrum, &QWAttributeSamplerAudio::_get_is_spectrum);
		_Bind(Variant::BOOL, "is_qw_channel_global", godot::PROPERTY_HINT_NONE, "",
			  &QWAttributeSamplerAudio::_set_is_qw_channel_global, &QWAttributeSamplerAudio::_get_is_qw_channel_global);
	}

	QWAttributeSamplerAudio::QWAttributeSamplerAudio()
	{
		m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>();
		_enter_list();
	}

	QWAttributeSamplerAudio::QWAttributeSamplerAudio(const CResourceDescriptor_Audio &definition)
	{
		m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>();
		m_TargetChannelGroup = godot::StringName(ToGodotString(definition.m_ChannelGroup));
		// Any mode other than waveform is listed as spectrum. The flag must be set before
		// _enter_list, which picks the list by it.
		m_IsSpectrum = definition.m_Mode != CResourceDescriptor_Audio::Mode_Waveform;
		// Walked from the moment it is listed: its group first.
		UpdateChannelGroup();
		_enter_list();
	}

	QWAttributeSamplerAudio::~QWAttributeSamplerAudio()
	{
		_leave_list();
	}

	// _leave_list searches the list that m_IsSpectrum names at that moment, so the flag may change
	// only while the sampler is in neither list; otherwise a stale pointer would stay in the old
	// one.
	void	QWAttributeSamplerAudio::_enter_list()
	{
		CCriticalSectionScope	lock(g_Live.lock);
		(m_IsSpectrum ? g_Live.spectrum : g_Live.waveform).add(this);
	}

	void	QWAttributeSamplerAudio::_leave_list()
	{
		// A walk under way finishes with this sampler whole before it goes.
		CCriticalSectionScope	lock(g_Live.lock);
		(m_IsSpectrum ? g_Live.spectrum : g_Live.waveform).remove(this);
	}

	bool	QWAttributeSamplerAudio::has_capture() const
	{
		CCriticalSectionScope	lock(g_Live.lock);
		return m_Capture.is_valid();
	}

	// Recomputes the channel id and copies it into the descriptor, under the lock so that a walk
	// finds the two equal. A global group uses the target name as given; a private one appends the
	// instance id to a prefix, which keeps live samplers apart even where the cast to signed makes
	// the number negative. Returns null when there is no descriptor.
	CParticleSamplerDescriptor_Audio_Default	*QWAttributeSamplerAudio::UpdateChannelGroup()
	{
		godot::String	group = m_ChannelGroupGlobal ? godot::String(m_TargetChannelGroup)
													 : godot::String(kPrivateGroupPrefix) + godot::String::num_int64(int64_t(get_instance_id()));
		const CStringId	id(group.utf8().get_data());
		CCriticalSectionScope	lock(g_Live.lock);
		m_ChannelGroupId = id;
		CParticleSamplerDescriptor_Audio_Default	*desc = static_cast<CParticleSamplerDescriptor_Audio_Default *>(m_SamplerDescriptor.Get());
		if (desc != nullptr)
			desc->m_ChannelGroupID = m_ChannelGroupId;
		return desc;
	}

	void	QWAttributeSamplerAudio::_set_is_spectrum(bool is_spectrum)
	{
		// Held across both list calls, which take it again, so that no walk can find the sampler
		// missing from both lists or listed under the wrong kind.
		CCriticalSectionScope	lock(g_Live.lock);
		_leave_list();
		m_IsSpectrum = is_spectrum;
		_enter_list();
	}

	void	QWAttributeSamplerAudio::_set_source_mode(int32_t source_mode)
	{
		CCriticalSectionScope	lock(g_Live.lock);
		m_SourceMode = source_mode;
	}

	void	QWAttributeSamplerAudio::_set_smoothing_factor(float smoothing_factor)
	{
		// UpdateValues holds the same lock for its whole run, so one fill never mixes the old
		// factor with the new.
		CCriticalSectionScope	lock(g_Live.lock);
		m_SmoothingFactor = smoothing_factor;
	}

	void	QWAttributeSamplerAudio::_set_scale_factor(float scale_factor)
	{
		CCriticalSectionScope	lock(g_Live.lock);
		m_ScaleFactor = scale_factor;
	}

	void	QWAttributeSamplerAudio::_set_is_qw_channel_global(bool is_qw_channel_global)
	{
		if (is_qw_channel_global == m_ChannelGroupGlobal)
			return;
		m_ChannelGroupGlobal = is_qw_channel_global;
		UpdateChannelGroup();
	}

	void	QWAttributeSamplerAudio::_set_target_flarewisp_channel_group_string(const godot::StringName &target_flarewisp_channel_group_string)
	{
		// Stored even while the group is private, when UpdateChannelGroup ignores it; it takes
		// effect once is_qw_channel_global is turned on.
		m_TargetChannelGroup = target_flarewisp_channel_group_string;
		UpdateChannelGroup();
	}

	void	QWAttributeSamplerAudio::_set_audiostreamplayer(const godot::NodePath &audiostreamplayer)
	{
		m_AudioStreamPlayer = audiostreamplayer;
		if (!audiostreamplayer.is_empty())
			emit_changed();
	}

	void	QWAttributeSamplerAudio::_set_effect_index(int32_t effect_index)
	{
		m_EffectIndex = effect_index;
		_bus_changed();
	}

	void	QWAttributeSamplerAudio::_set_bus_name(const godot::StringName &bus_name)
	{
		m_BusName = bus_name;
		_bus_changed();
	}

	void	QWAttributeSamplerAudio::_SetCapture(const godot::Ref<QWAudioEffectCapture> &capture)
	{
		// Must be declared before the lock: locals are destroyed in reverse order, so the lock is
		// released first and the old capture's reference after it. Dropping that reference may
		// destroy the capture.
		godot::Ref<QWAudioEffectCapture>	dropped;		// released outside the lock
		CCriticalSectionScope	lock(g_Live.lock);
		dropped = m_Capture;
		m_Capture = capture;
	}

	void	QWAttributeSamplerAudio::_bus_changed()
	{
		// Cleared before any check, so that every early exit below leaves the sampler without a
		// capture instead of still reading the previous bus.
		_SetCapture(godot::Ref<QWAudioEffectCapture>());
		if (m_BusName.is_empty())
			return;
		godot::AudioServer	*server = godot::AudioServer::get_singleton();
		if (server == nullptr)
			return;
		// A bus renamed or removed from the project's layout since the scene
		// was saved, or an index past its effects, leaves the sampler silent:
		// the user is told, as Godot tells of a bad index.
		const godot::String	busName(m_BusName);
		int32_t				bus = server->get_bus_index(m_BusName);
		if (bus >= server->get_bus_count())
			bus = -1;
		ERR_FAIL_COND_MSG(bus < 0, godot::String("Audio bus '") + busName + "' given to QWAttributeSamplerAudio does not exist; it captures nothing.");
		const int32_t	effect_index = m_EffectIndex;
		const int32_t	effect_count = server->get_bus_effect_count(bus);
		// Rejects a negative index as well as one past the end: with two effects on the bus, only
		// 0 and 1 pass.
		ERR_FAIL_INDEX_MSG(effect_index, effect_count, godot::String("Audio bus '") + busName + "' has no effect at that index; the QWAttributeSamplerAudio captures nothing.");
		const godot::Ref<godot::AudioEffect>	effect = server->get_bus_effect(bus, effect_index);
		QWAudioEffectCapture	*capture = godot::Object::cast_to<QWAudioEffectCapture>(effect.ptr());
		if (capture == nullptr)
		{
			const godot::String	message = godot::String("The selected audio capture at index ") + godot::String::num_int64(m_EffectIndex) + " is not a FlarewispAudioCapture.";
			ERR_FAIL_MSG(message);
		}
		_SetCapture(godot::Ref<QWAudioEffectCapture>(capture));
		emit_changed();
	}

	// Fills `out` with `count` mono values, each smoothed against the value the same position had
	// in the last successful fill. On false neither `out` nor the stored values have been written,
	// apart from new positions set to zero, so the caller must not read `out`.
	bool	QWAttributeSamplerAudio::UpdateValues(float *out, uint32_t count)
	{
		CCriticalSectionScope	lock(g_Live.lock);
		if (m_SourceMode != 0 || m_Capture.is_null() || !m_Capture->can_get_buffer(int32_t(count)))
			return false;
		if (m_Values.size() < count)
		{
			// Storage grows to the next power of two, 1024 for a count of 1000, and the size never
			// shrinks. A smaller count later uses the first positions and leaves the rest as they
			// were.
			uint32_t	capacity = 1;
			while (capacity < count)
				capacity *= 2;
			const uint32_t	old = m_Values.size();
			m_Values.reserve(capacity);
			m_Values.resize(count);
			for (uint32_t i = old; i < count; ++i)
				m_Values[i] = 0.0f;
		}
		const godot::PackedVector2Array	frames = m_Capture->peek_buffer(int32_t(count));
		// The peek may bring fewer frames than can_get_buffer promised; the loop below reads
		// `count` of them through a raw pointer, so a short array has to stop here.
		if (frames.size() < int64_t(count))
			return false;
		const godot::Vector2	*stereo = frames.ptr();
		for (uint32_t i = 0; i < count; ++i)
		{
			// The channels are summed, not averaged: 0.5 and 0.25 at a scale of 2 give 1.5.
			const float	s = (float(stereo[i].x) + float(stereo[i].y)) * m_ScaleFactor;
			// A factor of 0 passes the new value through and 1 holds the old one. With 0.75 and a
			// steady input of 1, a position starting at 0 goes to 0.25, then 0.4375.
			float		v = s + (m_Values[i] - s) * m_SmoothingFactor;
			// Written as a negated comparison because NaN fails every comparison, so NaN and both
			// infinities end up as 0. Without it, a NaN stored in m_Values would feed back into
			// every later value of that position.
			if (!(std::fabs(v) <= std::numeric_limits<float>::max()))
				v = 0.0f;
			out[i] = v;
			m_Values[i] = v;
		}
		return true;
	}
}
