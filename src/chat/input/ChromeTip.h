#pragma once

class ChatSession;

// The one-time tip about letting the agent drive the browser.
namespace ChromeTip {

// Whether the chat looks like it wanted a browser and the tip has not been answered yet.
bool shouldOffer(const ChatSession &chat);

} // namespace ChromeTip
