// The deferred calls.
#include "standin/message_queue.hpp"

#include <deque>
#include <mutex>

#include "standin/error_log.hpp"

namespace standin
{
	namespace
	{
		struct Message
		{
			Callable				callable;
			std::vector<Variant>	arguments;
		};

		struct Queue
		{
			std::mutex			lock;
			std::deque<Message>	messages;
		};

		Queue	&queue()
		{
			static Queue	*q = new Queue();
			return *q;
		}

		// A call that queues itself again would never let a flush end.
		constexpr size_t	kMaxPerFlush = 1u << 20;
	}

	namespace MessageQueue
	{
		void	push(const Callable &p_callable, std::vector<Variant> p_arguments)
		{
			Queue	&q = queue();
			std::lock_guard<std::mutex>	guard(q.lock);
			q.messages.push_back({ p_callable, std::move(p_arguments) });
		}

		size_t	flush()
		{
			Queue	&q = queue();
			size_t	ran = 0;
			while (true)
			{
				Message	message;
				{
					std::lock_guard<std::mutex>	guard(q.lock);
					if (q.messages.empty())
						break;
					message = std::move(q.messages.front());
					q.messages.pop_front();
				}
				if (++ran > kMaxPerFlush)
				{
					STANDIN_ERROR("Message queue flush ran more than " + std::to_string(kMaxPerFlush) + " calls; the rest waits.");
					break;
				}
				CallError	error;
				std::vector<const Variant *>	pointers;
				for (const Variant &argument : message.arguments)
					pointers.push_back(&argument);
				message.callable.callp(pointers.data(), static_cast<int>(pointers.size()), error);
				if (error.error != GDEXTENSION_CALL_OK)
					STANDIN_ERROR("Error calling deferred method: '" + message.callable.to_string().utf8() + "'.");
			}
			return ran;
		}

		size_t	pending()
		{
			Queue	&q = queue();
			std::lock_guard<std::mutex>	guard(q.lock);
			return q.messages.size();
		}
	}
}
