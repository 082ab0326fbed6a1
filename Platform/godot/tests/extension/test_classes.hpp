// The test extension's classes.
#pragma once

#include <godot/classes/ref.hpp>
#include <godot/core/class_db.hpp>
#include <godot/variant/callable_method_pointer.hpp>

#include "standin_probe.hpp"

namespace qwtest
{
	// A RefCounted class with methods (and defaults), properties of every
	// hint and usage the plug-in uses, a signal wired to a bound-argument
	// callable, constants, notifications and a text.
	class QWTestThing : public godot::RefCounted
	{
		GDCLASS(QWTestThing, godot::RefCounted)

	public:
		enum Mode
		{
			MODE_CALM = 1,
			MODE_WILD = 2,
		};
		static constexpr int64_t	LIMIT = 42;

		QWTestThing();
		~QWTestThing() override;

		void			set_amount(int32_t p_amount) { m_Amount = p_amount; }
		int32_t			get_amount() const { return m_Amount; }
		int64_t			add(int64_t p_a, int64_t p_b) { return p_a + p_b; }
		godot::String	describe(const godot::String &p_prefix, uint32_t p_count) const;
		void			set_value(const godot::Variant &p_value) { m_Value = p_value; }
		godot::Variant	get_value() const { return m_Value; }
		// Connects "poked" to _on_poked with one bound argument, 7.
		godot::Error	wire();
		void			_on_poked(int64_t p_value, const godot::String &p_who, int64_t p_bound);
		godot::Array	get_last_poke() const { return m_LastPoke; }
		godot::PackedInt32Array	get_notifications() const { return m_Notifications; }
		static int64_t	live_count();

		godot::String	_to_string() const;

	protected:
		static void	_bind_methods();
		void		_notification(int p_what);

	private:
		int32_t					m_Amount = 3;
		godot::Variant			m_Value;
		godot::Array			m_LastPoke;
		godot::PackedInt32Array	m_Notifications;
	};

	// An engine class's subclass overriding its virtual method.
	class QWTestProber : public godot::StandinProbe
	{
		GDCLASS(QWTestProber, godot::StandinProbe)

	public:
		int64_t	_probe(int64_t p_value, const godot::String &p_who) override { return p_value * 2 + p_who.length(); }

	protected:
		static void	_bind_methods() {}
	};

	// Of ours, below ours: finds its parent's override.
	class QWTestProberChild : public QWTestProber
	{
		GDCLASS(QWTestProberChild, QWTestProber)

	protected:
		static void	_bind_methods() {}
	};

	// Registered at the EDITOR level.
	class QWTestEditorThing : public godot::RefCounted
	{
		GDCLASS(QWTestEditorThing, godot::RefCounted)

	protected:
		static void	_bind_methods() {}
	};
}

VARIANT_ENUM_CAST(qwtest::QWTestThing::Mode)
