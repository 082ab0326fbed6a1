// The test extension's classes.
#include "test_classes.hpp"

#include <atomic>

namespace qwtest
{
	using namespace godot;

	namespace
	{
		// Counts the live QWTestThing objects, records what reaches each one, and publishes the
		// class to the engine. The constructor and destructor keep one counter that every instance
		// shares, atomic so that objects made or freed on different threads are still counted
		// right. A poke travels from the "poked" signal through the callable wire() connects to
		// _on_poked, and is read back with get_last_poke. _bind_methods supplies the signal and
		// method names these calls rely on.
		std::atomic<int64_t>	g_Live{ 0 };
	}

	QWTestThing::QWTestThing()
	{
		g_Live.fetch_add(1);
	}

	QWTestThing::~QWTestThing()
	{
		g_Live.fetch_sub(1);
	}

	int64_t	QWTestThing::live_count()
	{
		return g_Live.load();
	}

	String	QWTestThing::describe(const String &p_prefix, uint32_t p_count) const
	{
		// A new object described with the bound defaults gives "thing:3:2": the prefix, m_Amount,
		// then the count.
		return vformat(String("%s:%d:%d"), p_prefix, static_cast<int64_t>(m_Amount), static_cast<int64_t>(p_count));
	}

	Error	QWTestThing::wire()
	{
		// The bound argument follows the signal's own, so emitting poked(4, "a") calls
		// _on_poked(4, "a", 7).
		return connect("poked", callable_mp(this, &QWTestThing::_on_poked).bind(7));
	}

	void	QWTestThing::_on_poked(int64_t p_value, const String &p_who, int64_t p_bound)
	{
		// Clearing first leaves just the latest poke, as value, who and bound argument in that
		// order.
		m_LastPoke.clear();
		m_LastPoke.push_back(p_value);
		m_LastPoke.push_back(p_who);
		m_LastPoke.push_back(p_bound);
	}

	String	QWTestThing::_to_string() const
	{
		return String("QWTestThing(") + String::num_int64(m_Amount) + ")";
	}

	void	QWTestThing::_notification(int p_what)
	{
		m_Notifications.push_back(p_what);
	}

	void	QWTestThing::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("set_amount", "amount"), &QWTestThing::set_amount);
		ClassDB::bind_method(D_METHOD("get_amount"), &QWTestThing::get_amount);
		// Defaults fill the trailing arguments, so add(4) from a script returns 4 + 5 = 9.
		ClassDB::bind_method(D_METHOD("add", "a", "b"), &QWTestThing::add, DEFVAL(5));
		ClassDB::bind_method(D_METHOD("describe", "prefix", "count"), &QWTestThing::describe, DEFVAL("thing"), DEFVAL(2));
		ClassDB::bind_method(D_METHOD("set_value", "value"), &QWTestThing::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &QWTestThing::get_value);
		ClassDB::bind_method(D_METHOD("wire"), &QWTestThing::wire);
		ClassDB::bind_method(D_METHOD("_on_poked", "value", "who", "bound"), &QWTestThing::_on_poked);
		ClassDB::bind_method(D_METHOD("get_last_poke"), &QWTestThing::get_last_poke);
		ClassDB::bind_method(D_METHOD("get_notifications"), &QWTestThing::get_notifications);
		ClassDB::bind_method(D_METHOD("live_count"), &QWTestThing::live_count);

		// A property names its accessors as text, so both are bound above before this refers to
		// them.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "amount", PROPERTY_HINT_RANGE, "0,100,1"), "set_amount", "get_amount");
		// One property per hint and usage the plug-in registers, all on one value.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "plain", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE), "set_value", "get_value");
		// The hint gives no explicit numbers, so Shape stands for 0 and Node for 1.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "choice", PROPERTY_HINT_ENUM, "Shape,Node"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "file", PROPERTY_HINT_FILE, "*.qwproj"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "QWTestThing",
				PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_ALWAYS_DUPLICATE), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "type_string", PROPERTY_HINT_TYPE_STRING, "int"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::NODE_PATH, "path", PROPERTY_HINT_NODE_PATH_VALID_TYPES, "MeshInstance3D"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "list", PROPERTY_HINT_ARRAY_TYPE, "QWTestThing"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_NODE_TYPE, "Node3D"), "set_value", "get_value");

		ADD_SIGNAL(MethodInfo("poked", PropertyInfo(Variant::INT, "value"), PropertyInfo(Variant::STRING, "who")));
		BIND_CONSTANT(LIMIT);
		BIND_ENUM_CONSTANT(MODE_CALM);
		BIND_ENUM_CONSTANT(MODE_WILD);
	}
}
